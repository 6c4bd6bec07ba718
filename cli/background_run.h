#pragma once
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

// The program's interrupt watch, made first thing in main.
kb::platform::InterruptWatch& Interrupts();
void SetInterrupts(kb::platform::InterruptWatch* watch);

}  // namespace kb::cli
