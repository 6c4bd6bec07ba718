#pragma once
#include <cstdint>
#include <deque>
#include <optional>

// The speed of a long job and the time it has left, measured over the last few seconds of its
// progress rather than over one display tick: a tick's step jumps with every block boundary,
// skip and cache hit, so a single step says little about the job (250 MB/s at 2 % of a scan
// that took 30 s). Times are in milliseconds of a steady clock chosen by the caller, so the
// arithmetic is the same for the window's timer, the command line and a test.
class ThroughputWindow
{
public:
    // windowMs: how much recent progress the speed is measured over; minimumSpanMs: how much
    // must have been seen before a speed is given at all.
    explicit ThroughputWindow(std::uint64_t windowMs = 4000, std::uint64_t minimumSpanMs = 1000);

    // Forgets everything: a new job starts.
    void Reset();
    // doneBytes were done at nowMs. A count that goes backwards starts the measurement again.
    void Add(std::uint64_t nowMs, std::uint64_t doneBytes);
    // Bytes per second over the window; none until it spans the minimum.
    std::optional<double> BytesPerSecond() const;
    // Whole seconds left, rounded up, for a job of totalBytes at that speed; none while there is
    // no speed or the job does not move.
    std::optional<std::uint64_t> SecondsLeft(std::uint64_t totalBytes) const;

private:
    struct Sample {
        std::uint64_t ms;
        std::uint64_t bytes;
    };

    std::uint64_t m_windowMs;
    std::uint64_t m_minimumSpanMs;
    // Oldest first; the first sample is the last one at or before the window's start.
    std::deque<Sample> m_samples;
};
