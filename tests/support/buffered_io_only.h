#pragma once
#include <cstdlib>

// While it lives, every read and write goes through the page cache (KESTRIN_NO_DIRECT_IO), as
// where the system refuses direct transfers: the tests run the fallback paths with it.
class BufferedIoOnly
{
public:
    BufferedIoOnly() { ::setenv("KESTRIN_NO_DIRECT_IO", "1", 1); }
    ~BufferedIoOnly() { ::unsetenv("KESTRIN_NO_DIRECT_IO"); }
    BufferedIoOnly(const BufferedIoOnly&) = delete;
    BufferedIoOnly& operator=(const BufferedIoOnly&) = delete;
};
