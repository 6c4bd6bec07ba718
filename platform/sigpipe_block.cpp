/*
 * Blocks SIGPIPE on construction, then drains any SIGPIPE raised meanwhile and restores the
 * earlier mask on destruction.
 */
#include "sigpipe_block.h"

#include <ctime>
#include <pthread.h>

namespace kb::platform {

SigpipeBlock::SigpipeBlock()
{
    sigemptyset(&m_pipe);
    sigaddset(&m_pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    m_wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
}

SigpipeBlock::~SigpipeBlock()
{
    if (!m_wasPending) {
        const timespec zero{0, 0};
        // A zero timeout makes sigtimedwait return at once when nothing is pending, which ends the
        // loop.
        while (sigtimedwait(&m_pipe, nullptr, &zero) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

}  // namespace kb::platform
