/*
 * Runs queued tasks on one thread, in order. Start appends a task under the mutex and numbers it.
 * Loop takes the front task, runs it with the lock released and counts it in m_finished. WaitFor
 * and Wait sleep on the same condition variable until that count reaches their target, and the
 * destructor drains the queue before setting m_quit.
 */
#include "background_worker.h"

#include <utility>

namespace kb::platform {

BackgroundWorker::BackgroundWorker() : m_thread(&BackgroundWorker::Loop, this) {}

BackgroundWorker::~BackgroundWorker()
{
    Wait();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

std::uint64_t BackgroundWorker::Start(std::function<void()> task)
{
    std::uint64_t number;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
        number = ++m_queued;
    }
    m_changed.notify_all();
    return number;
}

void BackgroundWorker::WaitFor(std::uint64_t number)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_finished >= number; });
}

void BackgroundWorker::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_finished == m_queued; });
}

void BackgroundWorker::Loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || !m_tasks.empty(); });
        if (m_tasks.empty())
            return;  // quitting, with nothing left to run
        // Holding a reference while unlocked is sound here: push_back on a deque keeps references
        // to existing elements valid, and only this thread pops.
        std::function<void()>& task = m_tasks.front();
        lock.unlock();
        task();
        lock.lock();
        // The task is popped and counted only after it has run, so Wait cannot return while it is
        // still running.
        m_tasks.pop_front();
        ++m_finished;
        m_changed.notify_all();
    }
}

}  // namespace kb::platform
