#include "interrupt_watch.h"

#include <cstdlib>
#include <pthread.h>

namespace kb::platform {

InterruptWatch::InterruptWatch(int exitCode) : m_exitCode(exitCode)
{
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
    m_thread = std::thread(&InterruptWatch::Watch, this);
}

InterruptWatch::~InterruptWatch()
{
    // The watcher takes a signal sent to it alone as the request to end.
    m_closing = true;
    pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

void InterruptWatch::SetOnInterrupt(std::function<void()> onInterrupt)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onInterrupt = std::move(onInterrupt);
}

void InterruptWatch::Watch()
{
    for (;;) {
        int signal = 0;
        if (sigwait(&m_signals, &signal) != 0 || m_closing)
            return;
        m_interrupted = true;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_onInterrupt)
            std::_Exit(m_exitCode);
        m_onInterrupt();
    }
}

}  // namespace kb::platform
