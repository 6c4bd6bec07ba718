#include "cli/background_run.h"

#include "platform/interrupt_watch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kb::cli {

namespace {

kb::platform::InterruptWatch* g_interrupts = nullptr;

}  // namespace

kb::platform::InterruptWatch& Interrupts() { return *g_interrupts; }

void SetInterrupts(kb::platform::InterruptWatch* watch) { g_interrupts = watch; }

void RunInBackground(kb::platform::InterruptWatch& interrupts, const std::function<void()>& work,
                     const std::function<void()>& stop, const std::function<void()>& tick)
{
    // The wait between ticks ends as soon as the work does, so the program does not linger.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    interrupts.SetOnInterrupt(stop);
    std::thread worker([&] {
        work();
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        finished.notify_one();
    });
    for (;;) {
        tick();
        std::unique_lock<std::mutex> lock(mutex);
        if (finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; }))
            break;
    }
    worker.join();
    interrupts.SetOnInterrupt(nullptr);
    tick();
}

}  // namespace kb::cli
