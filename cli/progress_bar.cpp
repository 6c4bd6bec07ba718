/*
 * Draws a single-line progress display on stderr. ProgressLine builds the text from bytes done,
 * bytes total and elapsed time. Update redraws it in place with a carriage return and an
 * erase-to-end-of-line escape, at most once per 250 ms. Clear erases the line, and the destructor
 * calls Clear. m_shown records whether a line is on screen, so Clear prints nothing when none was
 * drawn.
 */
#include "cli/progress_bar.h"

#include <algorithm>
#include <cstdio>

namespace kb::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
constexpr int kBarWidth = 30;

std::string Speed(double bytesPerSecond)
{
    const char* units[] = {"B/s", "KiB/s", "MiB/s", "GiB/s"};
    int unit = 0;
    // Divides by 1024 until the value is below 1024 or the unit is GiB/s; for example, 3,500,000
    // B/s becomes 3417.97 KiB/s and then 3.3 MiB/s.
    while (bytesPerSecond >= 1024 && unit < 3) {
        bytesPerSecond /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", bytesPerSecond, units[unit]);
    return text;
}

// Hours do not wrap at 24, so 90061 seconds gives "25:01:01".
std::string Duration(std::uint64_t seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    return text;
}

}  // namespace

std::string ProgressLine(const std::string& label, std::uint64_t doneBytes, std::uint64_t totalBytes,
                         double elapsedSeconds)
{
    // Clamping done to total keeps the fraction at most 1 and stops totalBytes - done from
    // wrapping; a total of 0 draws an empty bar at 0%.
    const std::uint64_t done = std::min(doneBytes, totalBytes);
    const double fraction = totalBytes == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(totalBytes);
    // At 40% of the 30-character bar this is 12 '#', and the resize pads the other 18 with '.'.
    const int filled = static_cast<int>(fraction * kBarWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    const double speed = elapsedSeconds > 0 ? static_cast<double>(done) / elapsedSeconds : 0.0;
    // Time left is the remaining bytes divided by the average speed since construction; before any
    // speed is known it shows "--:--:--".
    const std::string left =
        speed > 0 ? Duration(static_cast<std::uint64_t>(static_cast<double>(totalBytes - done) / speed)) : "--:--:--";
    char text[160];
    std::snprintf(text, sizeof text, "%s [%s] %5.1f%%  %s  %s left", label.c_str(), bar.c_str(), fraction * 100,
                  Speed(speed).c_str(), left.c_str());
    return text;
}

ProgressBar::ProgressBar(bool enabled, std::string label) : m_enabled(enabled), m_label(std::move(label)) {}

ProgressBar::~ProgressBar() { Clear(); }

void ProgressBar::Update(std::uint64_t doneBytes, std::uint64_t totalBytes)
{
    const Clock::time_point now = Clock::now();
    // Calls within 250 ms of the last draw return early, so calling this for every block costs
    // only a clock read.
    if (!m_enabled || now - m_lastDrawn < kRedrawInterval)
        return;
    m_lastDrawn = now;
    const double elapsed = std::chrono::duration<double>(now - m_started).count();
    std::fprintf(stderr, "\r%s\033[K", ProgressLine(m_label, doneBytes, totalBytes, elapsed).c_str());
    std::fflush(stderr);
    m_shown = true;
}

void ProgressBar::Clear()
{
    if (!m_shown)
        return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    m_shown = false;
}

}  // namespace kb::cli
