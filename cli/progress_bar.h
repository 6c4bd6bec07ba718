#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace kb::cli {

// A one-line progress display on stderr: a bar, the percentage, the speed and the time left,
// redrawn at most a few times a second. Shown only when enabled (stderr is a terminal and the
// user did not ask for quiet); otherwise every call does nothing.
class ProgressBar
{
public:
    ProgressBar(bool enabled, std::string label);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Update(std::uint64_t doneBytes, std::uint64_t totalBytes);
    // Removes the line, so that what is printed next starts on a clean line.
    void Clear();

private:
    using Clock = std::chrono::steady_clock;

    bool m_enabled;
    bool m_shown = false;
    std::string m_label;
    Clock::time_point m_started = Clock::now();
    Clock::time_point m_lastDrawn{};
};

// The line the bar draws, without the carriage return: label, bar, percent, speed, time left.
std::string ProgressLine(const std::string& label, std::uint64_t doneBytes, std::uint64_t totalBytes,
                         double elapsedSeconds);

}  // namespace kb::cli
