#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fveformat/fve_block.h"

namespace kb::bitlocker {

// A GUID as its 16 bytes on disk: the first three groups little-endian, the last two as stored.
using Guid = std::array<std::uint8_t, 16>;

// What opens a protector's VMK, from its protection type.
enum class ProtectorKind {
    RecoveryPassword,
    Password,
    StartupKey,  // an external key (.BEK file)
    Tpm,
    TpmPin,
    TpmStartupKey,
    TpmPinStartupKey,
    ClearKey,  // protection suspended
    SmartCard,
    Unknown,
};

ProtectorKind ProtectorKindOf(std::uint16_t protectionType);

// One key protector (a top-level VMK entry) of a metadata copy.
struct KeyProtector {
    Guid id{};                      // the protector ID Windows shows; a startup key's .BEK file name
    ProtectorKind kind = ProtectorKind::Unknown;
    std::uint16_t protectionType = 0;  // the raw code, for kinds this program does not know
    std::uint64_t created = 0;         // FILETIME of the VMK entry
    // For a recovery password: the first 8 hex digits of its ID in upper case, as Windows and the
    // user's online account list it beside the saved key ("294BC732"); empty for other kinds.
    std::string keyId;
};

// The first group of a GUID as Windows prints it: 8 upper-case hex digits.
std::string KeyIdOf(const Guid& id);

bool HasProtector(const std::vector<KeyProtector>& protectors, ProtectorKind kind);

// Every top-level VMK entry of a copy, in stored order. Entries nested deeper are not protectors.
std::vector<KeyProtector> ListProtectors(const FveBlock& copy);

}  // namespace kb::bitlocker
