#include "background_worker.h"

#include <utility>

namespace kb::platform {

BackgroundWorker::BackgroundWorker() : m_thread(&BackgroundWorker::Loop, this) {}

BackgroundWorker::~BackgroundWorker()
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_task; });
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void BackgroundWorker::Start(std::function<void()> task)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_task; });
        m_task = std::move(task);
    }
    m_changed.notify_all();
}

void BackgroundWorker::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_task; });
}

void BackgroundWorker::Loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_task; });
        if (m_quit)
            return;
        lock.unlock();
        m_task();
        lock.lock();
        m_task = nullptr;
        m_changed.notify_all();
    }
}

}  // namespace kb::platform
