#pragma once

// The program's exit status, which scripts rely on.
namespace kb::cli {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;           // the command line is wrong; nothing was done
constexpr int kExitFailed = 2;          // the work failed or was stopped
constexpr int kExitUnreadable = 3;      // finished, but sectors that could not be read were skipped

}  // namespace kb::cli
