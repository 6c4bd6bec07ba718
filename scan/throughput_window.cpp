/*
 * Keeps recent (time, bytes) progress samples trimmed to a time window, and derives speed and time
 * left from the first and last samples. Add expects times and counts that do not decrease, and a
 * step back in either clears the history. BytesPerSecond gives nothing until the samples span the
 * minimum, and SecondsLeft builds on it.
 */
#include "scan/throughput_window.h"

#include <cmath>

ThroughputWindow::ThroughputWindow(std::uint64_t windowMs, std::uint64_t minimumSpanMs)
    : m_windowMs(windowMs), m_minimumSpanMs(minimumSpanMs)
{
}

void ThroughputWindow::Reset() { m_samples.clear(); }

void ThroughputWindow::Add(std::uint64_t nowMs, std::uint64_t doneBytes)
{
    if (!m_samples.empty() && (doneBytes < m_samples.back().bytes || nowMs < m_samples.back().ms))
        m_samples.clear();
    m_samples.push_back({nowMs, doneBytes});
    // Keep one sample at or before the window's start, so the measured span is the whole window.
    const std::uint64_t start = nowMs > m_windowMs ? nowMs - m_windowMs : 0;
    // With a 4000 ms window and samples at 2000 and 5000, adding 7000 gives start 3000: the sample
    // at 0 is dropped, the one at 2000 is kept, and the span is 5000.
    while (m_samples.size() >= 2 && m_samples[1].ms <= start)
        m_samples.pop_front();
}

std::optional<double> ThroughputWindow::BytesPerSecond() const
{
    if (m_samples.size() < 2)
        return std::nullopt;
    const std::uint64_t span = m_samples.back().ms - m_samples.front().ms;
    if (span < m_minimumSpanMs || span == 0)
        return std::nullopt;
    const double bytes = static_cast<double>(m_samples.back().bytes - m_samples.front().bytes);
    // For example, 6000 bytes over 1500 ms gives 4000 bytes per second.
    return bytes * 1000.0 / static_cast<double>(span);
}

std::optional<std::uint64_t> ThroughputWindow::SecondsLeft(std::uint64_t totalBytes) const
{
    const std::optional<double> speed = BytesPerSecond();
    if (!speed || *speed <= 0)
        return std::nullopt;
    const std::uint64_t done = m_samples.back().bytes;
    const std::uint64_t left = totalBytes > done ? totalBytes - done : 0;
    // Rounded up: 4001 bytes left at 4000 bytes per second gives 2.
    return static_cast<std::uint64_t>(std::ceil(static_cast<double>(left) / *speed));
}
