#include "recovery/decrypt_outcome.h"

#include "bitlocker/result_codes.h"
#include "recovery/decrypt_failure_reason.h"

namespace kb::recovery {

DecryptOutcomeMessage DecryptOutcomeFor(int returnValue)
{
    if (returnValue == kOutcomeLibraryNotLoaded)
        return {"错误", "DLL载入失败"};
    // The user's own stop is not a failure.
    if (returnValue == kOutcomeStopped)
        return {"警告", "解密被中止"};
    if (returnValue == 0)
        return {"完成", "解密完毕"};
    // A complete image in which unreadable source sectors are zeros: finished, but not clean.
    if (returnValue == kb::bitlocker::kResultDoneWithUnreadable)
        return {"完成", "解密完毕,但不完整"};
    if (returnValue > 0)
        return {"错误", "解密失败", DecryptFailureReason(returnValue)};
    return {nullptr, nullptr};
}

}  // namespace kb::recovery
