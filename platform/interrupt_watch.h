#pragma once
#include <atomic>
#include <csignal>
#include <termios.h>
#include <functional>
#include <mutex>
#include <thread>

namespace kb::platform {

// Turns Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal closed) into a call on a thread of its
// own, so that what a stop does runs as ordinary code rather than inside a signal handler. Create it first thing in main,
// before any other thread: the signals are blocked on the creating thread, and the threads
// started afterwards inherit that. The previous signal mask comes back when it is destroyed, on
// the same thread.
class InterruptWatch
{
public:
    // Until a handler is set, an interrupt ends the process at once with exitCode, after putting
    // the terminal's settings back as they were when the watch was made (a password prompt turns
    // its echo off).
    explicit InterruptWatch(int exitCode);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // What an interrupt does from now on; empty puts the immediate exit back.
    void SetOnInterrupt(std::function<void()> onInterrupt);
    // What SIGHUP alone does from now on, where a closed terminal should not count as the user's
    // stop; empty (the default) takes it as any other interrupt.
    void SetOnHangUp(std::function<void()> onHangUp);
    bool Interrupted() const { return m_interrupted; }

private:
    void Watch();
    void RestoreTerminal() const;

    const int m_exitCode;
    sigset_t m_signals{}, m_previous{};
    bool m_terminalSaved = false;
    termios m_terminal{};
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_closing{false};
    std::mutex m_mutex;  // guards m_onInterrupt and m_onHangUp
    std::function<void()> m_onInterrupt;
    std::function<void()> m_onHangUp;
    std::thread m_thread;
};

}  // namespace kb::platform
