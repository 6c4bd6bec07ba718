#include "recovery/decrypt_outcome.h"

#include "recovery/decrypt_failure_reason.h"

namespace kb::recovery {

DecryptOutcomeMessage DecryptOutcomeFor(int returnValue)
{
    if (returnValue == kOutcomeLibraryNotLoaded)
        return {"错误", "DLL载入失败"};
    if (returnValue == kOutcomeStopped)
        return {"错误", "解密被中止"};
    if (returnValue == 0)
        return {"完成", "解密完毕"};
    if (returnValue > 0)
        return {"错误", "解密失败", DecryptFailureReason(returnValue)};
    return {nullptr, nullptr};
}

}  // namespace kb::recovery
