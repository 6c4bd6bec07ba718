/*
 * Blocks SIGINT, SIGTERM and SIGHUP on the creating thread and takes them with sigwait on a
 * watcher thread. The watcher runs the callbacks that have been set, under a mutex. With no
 * interrupt callback set, it restores the terminal echo and exits at once.
 */
#include "interrupt_watch.h"

#include <cstdlib>
#include <pthread.h>
#include <unistd.h>

namespace kb::platform {

InterruptWatch::InterruptWatch(int exitCode) : m_exitCode(exitCode)
{
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    sigaddset(&m_signals, SIGHUP);
    // Saved before any prompt changes the terminal. This is false when stdin is not a terminal,
    // and then RestoreTerminal does nothing.
    m_terminalSaved = ::tcgetattr(STDIN_FILENO, &m_terminal) == 0;
    // Blocked before the watcher starts, so the watcher inherits the mask and its sigwait can take
    // these signals.
    pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
    m_thread = std::thread(&InterruptWatch::Watch, this);
}

InterruptWatch::~InterruptWatch()
{
    // The watcher takes a signal sent to it alone as the request to end.
    m_closing = true;
    // m_closing is set before the signal is sent, so the woken watcher returns instead of treating
    // the signal as an interrupt.
    pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

void InterruptWatch::SetOnInterrupt(std::function<void()> onInterrupt)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onInterrupt = std::move(onInterrupt);
}

void InterruptWatch::SetOnHangUp(std::function<void()> onHangUp)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onHangUp = std::move(onHangUp);
}

void InterruptWatch::RestoreTerminal() const
{
    termios now{};
    // Only the echo bit is compared; the saved settings go back only when echo differs from its
    // saved state.
    if (!m_terminalSaved || ::tcgetattr(STDIN_FILENO, &now) != 0 || (now.c_lflag & ECHO) == (m_terminal.c_lflag & ECHO))
        return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &m_terminal);
    // The prompt's line was left open; the shell's own starts on a new one.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, "\n", 1);
}

void InterruptWatch::Watch()
{
    for (;;) {
        int signal = 0;
        if (sigwait(&m_signals, &signal) != 0 || m_closing)
            return;
        // Held while a callback runs, so SetOnInterrupt and SetOnHangUp wait for a running
        // callback to finish.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (signal == SIGHUP && m_onHangUp) {
            m_onHangUp();
            continue;
        }
        m_interrupted = true;
        if (!m_onInterrupt) {
            RestoreTerminal();
            // _Exit ends the process without running destructors or atexit handlers.
            std::_Exit(m_exitCode);
        }
        m_onInterrupt();
    }
}

}  // namespace kb::platform
