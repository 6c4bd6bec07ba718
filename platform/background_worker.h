#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kb::platform {

// One thread that runs the tasks handed to it one at a time, so that a transfer overlaps the
// caller's work without a thread being made for each: a new thread maps a stack and unmaps it
// again, and each unmapping in a process with threads running costs every processor work.
class BackgroundWorker
{
public:
    BackgroundWorker();
    ~BackgroundWorker();  // waits for the task in hand
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // Runs task on the worker's thread; waits first for the one before it.
    void Start(std::function<void()> task);
    // Returns once the task started last has finished (at once when there is none).
    void Wait();

private:
    void Loop();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_task;  // set while a task waits or runs
    bool m_quit = false;
    std::thread m_thread;  // last: starts once the rest is ready
};

}  // namespace kb::platform
