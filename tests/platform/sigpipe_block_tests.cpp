// A write to a pipe whose reader went away fails instead of killing the program.
#include "platform/last_error.h"
#include "platform/native_file.h"
#include "platform/sigpipe_block.h"

#include <csignal>
#include <ctime>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

using namespace kb::platform;

namespace {

// sigpending reports signals pending for this thread or the process, so a SIGPIPE held back by a
// block shows up here.
bool SigpipePending()
{
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

bool SigpipeBlocked()
{
    sigset_t mask;
    // Passing null as the new set only reads the calling thread's current mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
}

TEST(SigpipeBlock, BrokenPipeFailsTheWriteAndLeavesNoSignalBehind)
{
    int ends[2];
    // The read end is closed before any write, so a write to ends[1] raises SIGPIPE and fails.
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    ASSERT_FALSE(SigpipeBlocked());
    {
        const SigpipeBlock block;
        EXPECT_TRUE(SigpipeBlocked());
        EXPECT_EQ(WriteFile(ends[1], "x", 1), -1);  // the process would have died here
    }
    EXPECT_FALSE(SigpipeBlocked()) << "the thread's mask is restored";
    EXPECT_FALSE(SigpipePending()) << "the raised SIGPIPE is consumed";
    ::close(ends[1]);
}

// Here the test itself blocks and raises SIGPIPE before the SigpipeBlock exists. The pending
// signal therefore belongs to the caller, and the block must not consume it on exit.
TEST(SigpipeBlock, ASigpipeThatWasAlreadyPendingIsLeftToItsOwner)
{
    sigset_t pipeOnly, previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous), 0);
    ASSERT_EQ(pthread_kill(pthread_self(), SIGPIPE), 0);
    ASSERT_TRUE(SigpipePending());
    {
        const SigpipeBlock block;
    }
    EXPECT_TRUE(SigpipePending());
    EXPECT_TRUE(SigpipeBlocked()) << "the mask the thread had is restored";

    const timespec zero{0, 0};
    // A zero timeout makes sigtimedwait return at once. It takes the pending SIGPIPE so that none
    // is left behind when the old mask comes back.
    EXPECT_EQ(sigtimedwait(&pipeOnly, nullptr, &zero), SIGPIPE);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace
