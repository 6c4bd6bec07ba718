#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kb::platform {

// One thread that runs the tasks handed to it in order, one at a time, so that transfers overlap
// the caller's work without a thread being made for each: a new thread maps a stack and unmaps
// it again, and each unmapping in a process with threads running costs every processor work.
// Tasks may be queued while one runs, so that the next begins the moment the last ends.
class BackgroundWorker
{
public:
    BackgroundWorker();
    ~BackgroundWorker();  // runs what is queued, then ends
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // Queues task; returns its number (1 for the first) for WaitFor.
    std::uint64_t Start(std::function<void()> task);
    // Returns once task `number` and those before it have finished (at once for 0).
    void WaitFor(std::uint64_t number);
    // Returns once every task queued so far has finished.
    void Wait();

private:
    void Loop();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;  // the one running stays first until it ends
    std::uint64_t m_queued = 0;
    std::uint64_t m_finished = 0;
    bool m_quit = false;
    std::thread m_thread;  // last: starts once the rest is ready
};

}  // namespace kb::platform
