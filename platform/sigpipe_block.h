#pragma once
#include <csignal>

namespace kb::platform {

// Blocks SIGPIPE on the calling thread while it lives, so that a pipe whose reader went away
// fails the write instead of killing the host program; a SIGPIPE raised meanwhile is consumed.
// Create and destroy it on the same thread.
class SigpipeBlock
{
public:
    SigpipeBlock();
    ~SigpipeBlock();
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t m_pipe{}, m_previous{};
    bool m_wasPending = false;  // raised before the block began: not ours to consume
};

}  // namespace kb::platform
