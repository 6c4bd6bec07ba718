/*
 * Builds the one error line of a decryption that did not end clean. The result is read through
 * ResultKind for the outcome and ResultSystemError for the system's error number. A lack of space
 * adds the place the output would go and its room, taken from RoomFor; other output failures add
 * the output's name.
 */
#include "cli/decrypt_failure_line.h"

#include "bitlocker/disk_library.h"
#include "cli/type_code_text.h"
#include "recovery/decrypt_outcome.h"
#include "recovery/output_checks.h"

#include <cstring>

namespace kb::cli {

namespace {

std::string BytesText(std::uint64_t bytes)
{
    return SizeText(bytes) + " (" + std::to_string(bytes) + " bytes)";
}

std::string RoomText(const std::string& output, std::uint64_t neededBytes)
{
    const kb::recovery::OutputRoom room = kb::recovery::RoomFor(output);
    std::string text = "the image of " + BytesText(neededBytes) + " does not fit ";
    text += room.device ? "the device " + room.place : "the free space of the folder " + room.place;
    // When the room cannot be measured, only the place is named, with no byte count.
    if (room.known)
        text += ", which has " + BytesText(room.bytes) + (room.device ? "" : " free");
    return text;
}

}  // namespace

std::string DecryptFailureLine(int result, const std::string& source, std::uint64_t offset, const std::string& output,
                               std::uint64_t neededBytes, const std::string& keyDetail)
{
    using namespace kb::bitlocker;
    std::string text = "decrypt " + source + " at byte " + std::to_string(offset) + ": " +
                       kb::recovery::DecryptOutcomeFor(ResultKind(result)).english;
    if (ResultKind(result) == kResultOutputNoSpace)
        text += ": " + RoomText(output, neededBytes);
    else if (IsOutputFailure(result))
        text += ": " + output;
    if (!keyDetail.empty())
        text += ": " + keyDetail;
    if (ResultSystemError(result) != 0)
        text += ": " + std::string(std::strerror(ResultSystemError(result)));
    // The line always ends with the kind's number, for example "(result 7)", whichever text came
    // before it.
    return text + " (result " + std::to_string(ResultKind(result)) + ")";
}

}  // namespace kb::cli
