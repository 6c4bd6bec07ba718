#include "cli/background_run.h"

#include "platform/interrupt_watch.h"

#include <atomic>
#include <chrono>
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
    std::atomic<bool> done{false};
    interrupts.SetOnInterrupt(stop);
    std::thread worker([&] {
        work();
        done = true;
    });
    while (!done) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    worker.join();
    interrupts.SetOnInterrupt(nullptr);
    tick();
}

}  // namespace kb::cli
