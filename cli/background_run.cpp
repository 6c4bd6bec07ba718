/*
 * Runs long work while the calling thread reports progress and turns Ctrl-C into a stop call.
 * RunInBackground starts the work on a worker thread. WatchUntilDone then waits on a condition
 * variable that is signalled when the work returns.
 */
#include "cli/background_run.h"

#include "platform/interrupt_watch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kb::cli {

namespace {

// Null until SetInterrupts is called; Interrupts() dereferences it, so SetInterrupts must come
// first.
kb::platform::InterruptWatch* g_interrupts = nullptr;

}  // namespace

kb::platform::InterruptWatch& Interrupts() { return *g_interrupts; }

void SetInterrupts(kb::platform::InterruptWatch* watch) { g_interrupts = watch; }

void WatchUntilDone(kb::platform::InterruptWatch& interrupts, const std::function<void()>& start,
                    const std::function<bool(std::chrono::milliseconds)>& waitDone, const std::function<void()>& stop,
                    const std::function<void()>& tick)
{
    // The wait between ticks ends as soon as the work does, so the program does not linger.
    interrupts.SetOnInterrupt(stop);
    // The stop handler is already installed, so an interrupt during the launch still reaches stop.
    start();
    // The do-while ticks once before the first wait.
    do
        tick();
    while (!waitDone(std::chrono::milliseconds(100)));
    // The handler is removed before the last tick, so Ctrl-C no longer calls stop once the watch
    // is over.
    interrupts.SetOnInterrupt(nullptr);
    tick();
}

void RunInBackground(kb::platform::InterruptWatch& interrupts, const std::function<void()>& work,
                     const std::function<void()>& stop, const std::function<void()>& tick)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread worker;
    WatchUntilDone(
        interrupts,
        [&] {
            worker = std::thread([&] {
                work();
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    // done is set under the mutex so that the waiting predicate cannot miss it.
                    done = true;
                }
                finished.notify_one();
            });
        },
        [&](std::chrono::milliseconds wait) {
            std::unique_lock<std::mutex> lock(mutex);
            return finished.wait_for(lock, wait, [&] { return done; });
        },
        stop, tick);
    // Joining here keeps the locals that the worker captures by reference alive until it ends.
    worker.join();
}

}  // namespace kb::cli
