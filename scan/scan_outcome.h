#pragma once

// How the last sector-range scan ended. All ends are announced the same way (the stop hook);
// this lets the window tell a scan that covered its range from one that could not.
enum class ScanOutcome {
    None,               // no scan has run yet
    Completed,          // the whole range was examined (or skipped over as part of a found volume)
    Stopped,            // Stop was called; the block in hand was finished first
    DeviceEnded,        // a read returned no bytes before the end of the range: the device is shorter
    ReadFailed,         // a seek or read failed; the rest of the range was not examined
    BufferUnavailable,  // the block buffer could not be allocated; nothing was read
};
