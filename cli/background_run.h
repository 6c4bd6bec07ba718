#pragma once
#include <chrono>
#include <functional>

namespace kb::platform {
class InterruptWatch;
}

namespace kb::cli {

// Runs work on a thread of its own. Meanwhile the calling thread calls tick about ten times a
// second (for progress and results found so far), and Ctrl-C calls stop, which must make work
// return soon. tick runs once more after work has returned.
void RunInBackground(kb::platform::InterruptWatch& interrupts, const std::function<void()>& work,
                     const std::function<void()>& stop, const std::function<void()>& tick);

// Calls start, which launches work elsewhere, and watches it until waitDone (waiting at most the
// time it is given) says it has returned: tick about ten times a second, Ctrl-C calls stop from
// before the launch on, and tick once more at the end.
void WatchUntilDone(kb::platform::InterruptWatch& interrupts, const std::function<void()>& start,
                    const std::function<bool(std::chrono::milliseconds)>& waitDone, const std::function<void()>& stop,
                    const std::function<void()>& tick);

// The program's interrupt watch, made first thing in main.
kb::platform::InterruptWatch& Interrupts();
void SetInterrupts(kb::platform::InterruptWatch* watch);

}  // namespace kb::cli
