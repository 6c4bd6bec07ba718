/*
 * Maps a result code to a short English phrase by searching a fixed table; any code that is not
 * listed gives "failed".
 */
#include "cli/decrypt_result_text.h"

#include "bitlocker/result_codes.h"
#include "recovery/decrypt_outcome.h"

namespace kb::cli {

std::string DecryptResultText(int result)
{
    using namespace kb::bitlocker;
    struct Known {
        int code;
        const char* text;
    };
    // The table is static, so it is built once on the first call. The library-not-loaded code is a
    // constant of the recovery layer, not of the decryption library, so it can never clash with
    // the library's own codes.
    static const Known kKnown[] = {
        {kb::recovery::kOutcomeLibraryNotLoaded, "the decryption library libdisk.so (beside the program, or in /usr/lib/kestrin-bitlocker when installed) could not be loaded"},
        {kResultStopped, "stopped; no image was written"},
        {kResultDone, "done"},
        {kResultBadArguments, "the decryption library rejected its arguments"},
        {kResultSourceUnreadable, "the source cannot be opened or read"},
        {kResultNotBitLocker, "no BitLocker volume there, or its metadata is damaged beyond repair"},
        {kResultMalformedPassword, "the password is malformed (a recovery password is 8 groups of 6 digits)"},
        {kResultWrongPassword, "wrong password"},
        {kResultUnsupported, "encryption method or layout not supported"},
        {kResultOutputNotWritable, "the output cannot be written"},
        {kResultOutputIsSource, "the output would overwrite the source"},
        {kResultReadError, "reading the source failed part-way"},
        {kResultWriteError, "writing the output failed"},
        {kResultNoProtector, "the volume has no protector of that kind"},
        {kResultSourceTruncated, "the source ends before the volume does"},
        {kResultVolumeSizeMismatch, "the given volume size differs from the volume's own"},
        {kResultBusy, "another decryption is running"},
        {kResultOutOfResources, "out of memory or threads"},
        {kResultVolumeSizeUnknown, "the volume's size is unknown"},
        {kResultDoneWithUnreadable, "done, but unreadable source sectors are zeros in the image"},
        {kResultSourceNotFileOrDevice, "the source is neither a file nor a block device"},
        {kResultOutputInUse, "another run is writing the same output"},
        {kResultOutputNameTooLong, "the output name is too long"},
        {kResultFirstSectorUnconfirmed, "the volume's first sector does not decrypt to a boot sector"},
    };
    // The search is linear and the first entry whose code matches wins, so each code needs to
    // appear only once for its text to be the one used.
    for (const Known& known : kKnown)
        if (known.code == result)
            return known.text;
    // An unknown code still yields text, so a caller always gets something to print.
    return "failed";
}

}  // namespace kb::cli
