#pragma once

namespace kb::recovery {

// What the decryption form says about a run's outcome: the library's result code, -1 when the
// library could not be loaded, -2 when the run was stopped. Untranslated texts; a null title for
// outcomes that are not reported (-3 and below). A failure also carries its reason (UTF-8), shown
// after the text, when its code has one.
struct DecryptOutcomeMessage {
    const char* title;
    const char* text;
    const char* reason = nullptr;
};

DecryptOutcomeMessage DecryptOutcomeFor(int returnValue);

// The worker's outcomes of its own, beside the library's result codes.
constexpr int kOutcomeLibraryNotLoaded = -1;
constexpr int kOutcomeStopped = -2;

}  // namespace kb::recovery
