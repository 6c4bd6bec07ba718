/*
 * Turns the top-level VMK entries of a metadata copy into KeyProtector records. ListProtectors
 * reads each entry's GUID, time and protection code and maps the code to a kind through the lookup
 * table. It also adds a short key ID for recovery passwords.
 */
#include "fveformat/protector_list.h"

#include "base/little_endian.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kb::bitlocker {

namespace {

struct KindRow {
    std::uint16_t protectionType;
    ProtectorKind kind;
};

constexpr KindRow kKinds[] = {
    {kProtectionClearKey, ProtectorKind::ClearKey},
    {kProtectionTpm, ProtectorKind::Tpm},
    {kProtectionStartupKey, ProtectorKind::StartupKey},
    {kProtectionTpmStartupKey, ProtectorKind::TpmStartupKey},
    {kProtectionTpmPin, ProtectorKind::TpmPin},
    {kProtectionTpmPinStartupKey, ProtectorKind::TpmPinStartupKey},
    {kProtectionRecoveryPassword, ProtectorKind::RecoveryPassword},
    {kProtectionSmartCard, ProtectorKind::SmartCard},
    {kProtectionUserPassword, ProtectorKind::Password},
};

constexpr std::size_t kVmkTimeAt = 16;  // after the GUID

}  // namespace

ProtectorKind ProtectorKindOf(std::uint16_t protectionType)
{
    for (const KindRow& row : kKinds)
        if (row.protectionType == protectionType)
            return row.kind;
    // Codes missing from the table, including any other TPM combination, come out as Unknown; the
    // raw code is still kept in protectionType.
    return ProtectorKind::Unknown;
}

std::string KeyIdOf(const Guid& id)
{
    char text[9];
    // Reads the GUID's first four bytes as a little-endian u32 and prints it as 8 upper-case hex
    // digits: stored bytes 32 C7 4B 29 print as 294BC732.
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(Le32(id.data())));
    return text;
}

bool HasProtector(const std::vector<KeyProtector>& protectors, ProtectorKind kind)
{
    return std::any_of(protectors.begin(), protectors.end(), [kind](const KeyProtector& p) { return p.kind == kind; });
}

std::vector<KeyProtector> ListProtectors(const FveBlock& copy)
{
    std::vector<KeyProtector> protectors;
    // VmkProtection skips non-VMK entries and any VMK entry whose 28-byte prefix is cut short,
    // which keeps the GUID and FILETIME reads below inside the value. Nested entries are never
    // visited.
    for (const MetadataEntry& entry : copy.Entries()) {
        const std::optional<std::uint16_t> protection = VmkProtection(entry);
        if (!protection)
            continue;
        KeyProtector protector;
        std::memcpy(protector.id.data(), entry.value, protector.id.size());
        protector.created = Le64(entry.value + kVmkTimeAt);
        protector.protectionType = *protection;
        protector.kind = ProtectorKindOf(*protection);
        if (protector.kind == ProtectorKind::RecoveryPassword)
            protector.keyId = KeyIdOf(protector.id);
        protectors.push_back(protector);
    }
    return protectors;
}

}  // namespace kb::bitlocker
