#pragma once

namespace kb::recovery {

// A short reason, in Chinese (UTF-8), for a failed decryption run's result code, so that the user
// learns what to change; null for a code that has none.
const char* DecryptFailureReason(int resultCode);

}  // namespace kb::recovery
