#pragma once

namespace kb::recovery {

// The worker's outcomes of its own, beside the decryption library's result codes.
constexpr int kOutcomeLibraryNotLoaded = -1;
constexpr int kOutcomeStopped = -2;

// What a decryption run's outcome says: the library's result code, -1 when the library could not
// be loaded, -2 when the run was stopped. The window shows title and text (untranslated, UTF-8),
// and after a failure's text its reason when the code has one; a null title for outcomes the
// window does not report (-3 and below). The command line prints english.
struct DecryptOutcomeMessage {
    const char* title;
    const char* text;
    const char* reason;
    const char* english;
};

// Every outcome has its row; a code without one (another library's, a later one) reads as a
// failure without a reason.
DecryptOutcomeMessage DecryptOutcomeFor(int returnValue);

// True when the outcome table has a row of its own for the code.
bool HasDecryptOutcomeRow(int returnValue);

}  // namespace kb::recovery
