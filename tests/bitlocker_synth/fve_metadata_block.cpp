/*
 * Builds the FVE metadata block for a synthetic volume and makes damaged copies of it for tests.
 * BuildMetadataBlock turns each protector into a VMK entry, wraps the FVEK and the validation hash
 * with the VMK, and lays the entries out in the order that the settings and the method call for.
 * One NonceCounter is shared by every AES-CCM value in the block, so the order of Take() calls
 * fixes every ciphertext; reordering them changes the output bytes. DamagedCopy works only on a
 * finished MetadataBlock, using its covered and descriptionValueAt fields to find what it alters.
 */
#include "fve_metadata_block.h"

#include "disk_folder.h"
#include "fve_method.h"
#include "recovery_password.h"

#include <stdexcept>

namespace kb::synth {

namespace {

constexpr std::size_t kBlockHeaderSize = 64;
constexpr std::size_t kMetadataHeaderSize = 48;
// Entries start at 64 + 48 = 112 bytes into the block; descriptionValueAt is counted from here.
constexpr std::size_t kEntriesAt = kBlockHeaderSize + kMetadataHeaderSize;
constexpr std::size_t kEncryptedSizeAt = 16;
// Values for the current and next state fields of the block header; a volume with encryptedSize
// below volumeSize is written as paused.
constexpr std::uint16_t kStateEncrypted = 4;
constexpr std::uint16_t kStatePaused = 5;

// Appends the parts in the order given; an empty list gives an empty Bytes.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    ByteBuilder b;
    for (const Bytes& p : parts)
        b.Append(p);
    return b.Get();
}

Bytes ToBytes(const Key256& key) { return Bytes(key.begin(), key.end()); }

// The nested part of a VMK entry, and the key that unwraps the VMK.
struct ProtectorBody {
    std::uint16_t protectionType;
    Bytes nested;  // everything before the VMK's own AES-CCM child
    // The key that BuildMetadataBlock's VmkEntry uses to AES-CCM-wrap the VMK: the stretched
    // password key, the clear key or the startup key.
    Key256 wrappingKey;
};

// Draws a 16-byte salt from random, stretches the SHA-256 of the password's binary form with it,
// and takes two nonces for the escrow copies before VmkEntry takes a third for the wrapped VMK.
ProtectorBody RecoveryPasswordBody(const Protector& p, const Key256& vmk, NonceCounter& nonces, SeededBytes& random)
{
    const Salt salt = random.Array<16>();
    const Block128 binary = RecoveryPasswordBinary(p.secret);
    const Key256 stretched = StretchKey(RecoveryPasswordInitialKey(p.secret), salt);
    // Escrow copies of the password and of the stretched key, wrapped with the VMK: a reader
    // must not take them for the VMK's own wrapped key.
    const Bytes escrow = Concat(
        {Entry(entry_type::kRecoveryPasswordCopy, value_type::kAesCcm,
               CcmValue(vmk, nonces.Take(),
                        KeyPayload(key_flags::kRecoveryPasswordBytes, Bytes(binary.begin(), binary.end())))),
         Entry(entry_type::kStretchedKeyCopy, value_type::kAesCcm,
               CcmValue(vmk, nonces.Take(), KeyPayload(key_flags::kRecoveryStretched, ToBytes(stretched))))});
    // The string property comes before the stretch-key property, and the escrow copies sit inside
    // the stretch-key value.
    return {protection::kRecoveryPassword,
            Concat({Entry(entry_type::kProperty, value_type::kString, StringValue(u"DiskPassword")),
                    Entry(entry_type::kProperty, value_type::kStretchKey,
                          StretchKeyValue(kStretchRecoveryPassword, salt, escrow))}),
            stretched};
}

// Like the recovery path, but the user password is converted from UTF-8 to UTF-16 before the
// initial key, and only one escrow copy (one nonce) is made.
ProtectorBody UserPasswordBody(const Protector& p, const Key256& vmk, NonceCounter& nonces, SeededBytes& random)
{
    const Salt salt = random.Array<16>();
    const Key256 stretched = StretchKey(UserPasswordInitialKey(Utf8ToUtf16(p.secret)), salt);
    const Bytes escrow = Entry(entry_type::kProperty, value_type::kAesCcm,
                               CcmValue(vmk, nonces.Take(), KeyPayload(key_flags::kUserPasswordStretched, ToBytes(stretched))));
    return {protection::kUserPassword,
            Entry(entry_type::kProperty, value_type::kStretchKey, StretchKeyValue(kStretchUserPassword, salt, escrow)),
            stretched};
}

// The same 32 random bytes are stored in the key entry and returned as the wrapping key, so anyone
// reading the entry can unwrap the VMK.
ProtectorBody ClearKeyBody(SeededBytes& random)
{
    // A suspended volume keeps the key that unwraps its VMK in the clear.
    const Key256 clearKey = random.Array<32>();
    return {protection::kClearKey,
            Entry(entry_type::kProperty, value_type::kKey, KeyValue(key_flags::kClearKey, ToBytes(clearKey))), clearKey};
}

// A startup key: the VMK is wrapped with the 32-byte key of the .BEK file, and an escrow copy of
// that key, wrapped with the VMK, sits in a use-key entry.
ProtectorBody StartupKeyBody(const Protector& p, const Key256& vmk, NonceCounter& nonces)
{
    // Takes one nonce; the 0x2002 passed to UseKeyValue matches the startup-key method named in
    // its declaration.
    const Bytes escrow = Entry(entry_type::kProperty, value_type::kAesCcm,
                               CcmValue(vmk, nonces.Take(), KeyPayload(key_flags::kStartupKey, ToBytes(p.externalKey))));
    return {protection::kStartupKey,
            Concat({Entry(entry_type::kProperty, value_type::kString, StringValue(u"ExternalKey")),
                    Entry(entry_type::kProperty, value_type::kUseKey, UseKeyValue(0x2002, escrow))}),
            p.externalKey};
}

// Builds one VMK entry: protector-specific nested entries followed by the VMK wrapped under the
// protector's key. Nonces are taken by the body first, then by the wrapped VMK.
Bytes VmkEntry(const Protector& p, const VolumeKeys& keys, NonceCounter& nonces, SeededBytes& random)
{
    // Drawn for every protector, even a startup key that keeps its own id, so later draws from
    // random do not shift with the protector kind.
    const Guid randomId = random.Array<16>();
    const Guid id = p.kind == Protector::Kind::StartupKey ? p.id : randomId;
    ProtectorBody body = p.kind == Protector::Kind::RecoveryPassword ? RecoveryPasswordBody(p, keys.vmk, nonces, random)
                         : p.kind == Protector::Kind::UserPassword   ? UserPasswordBody(p, keys.vmk, nonces, random)
                         : p.kind == Protector::Kind::StartupKey     ? StartupKeyBody(p, keys.vmk, nonces)
                                                                     : ClearKeyBody(random);
    // Placed after body.nested, so the VMK's own wrapped key is the last child of the VMK value.
    const Bytes wrappedVmk = Entry(entry_type::kProperty, value_type::kAesCcm,
                                   CcmValue(body.wrappingKey, nonces.Take(), KeyPayload(key_flags::kVmk, ToBytes(keys.vmk))));
    // Windows 11 marks its clear-key VMK entry as version 3.
    const std::uint16_t version = p.kind == Protector::Kind::ClearKey ? 3 : 1;
    return Entry(entry_type::kVmk, value_type::kVmk,
                 VmkValue(id, keys.filetime, body.protectionType, Concat({body.nested, wrappedVmk})), version);
}

// descriptionAt is the offset of the description entry within the entry bytes, measured before it
// is appended.
struct EntryList {
    ByteBuilder bytes;
    std::size_t descriptionAt = 0;
};

}  // namespace

MetadataBlock BuildMetadataBlock(const SyntheticVolumeSettings& settings, const VolumeLayout& layout, const VolumeKeys& keys,
                                 SeededBytes& random)
{
    // An empty protector list would leave no VMK entry to unwrap the FVEK with.
    if (settings.protectors.empty())
        throw std::invalid_argument("a volume needs at least one protector");
    const FveMethod& method = LookupMethod(settings.method);
    const bool vista = settings.form == VolumeForm::Vista;
    // Counter starts at 1; each Take() advances it, and the value left after the last Take() is
    // written into the metadata header.
    NonceCounter nonces(keys.filetime, 1);

    // The volume-header-block entry: (relocated offset, relocated length); on Vista the original
    // $MFTMirr cluster and nothing relocated. Older (Elephant-era) volumes store it first.
    const std::uint64_t headerBlockOffset = vista ? keys.originalMftMirror : layout.relocatedOffset;
    const Bytes headerBlock = Entry(entry_type::kVolumeHeaderBlock, value_type::kOffsetAndSize,
                                    OffsetAndSizeValue(headerBlockOffset, layout.relocatedLength));
    // Vista volumes and Elephant methods put the header-block entry before the keys; other volumes
    // put it after the FVEK.
    const bool headerBlockFirst = vista || method.mode == SectorMode::CbcElephant;

    Bytes vmks;
    for (const Protector& p : settings.protectors) {
        const Bytes e = VmkEntry(p, keys, nonces, random);
        vmks.insert(vmks.end(), e.begin(), e.end());
    }
    const Bytes fvek = Entry(entry_type::kFvek, value_type::kAesCcm,
                             CcmValue(keys.vmk, nonces.Take(), KeyPayload(settings.method, keys.fvekPayloadKey)));
    const Bytes description = Entry(entry_type::kDescription, value_type::kString, StringValue(u"SYNTHETIC C: 1/1/2026"));

    EntryList list;
    // An optional erased entry of erasedEntryBytes value bytes filled with 0xEE leads the list,
    // shifting every later entry.
    if (settings.erasedEntryBytes != 0)
        list.bytes.Append(Entry(entry_type::kProperty, value_type::kErased, Bytes(settings.erasedEntryBytes, 0xEE)));
    if (headerBlockFirst)
        list.bytes.Append(headerBlock);
    if (settings.fvekBeforeVmks)
        list.bytes.Append(fvek);
    list.bytes.Append(vmks);
    if (!settings.fvekBeforeVmks)
        list.bytes.Append(fvek);
    if (!headerBlockFirst)
        list.bytes.Append(headerBlock);
    list.descriptionAt = list.bytes.Size();
    list.bytes.Append(description);

    // Taken before the header is written so that nonces.Next() recorded at metadata header +32
    // already counts the validation nonce.
    const Nonce validationNonce = nonces.Take();
    const std::uint32_t metadataSize = static_cast<std::uint32_t>(kMetadataHeaderSize + list.bytes.Size());
    // Rounds block header plus metadata up to 16 bytes; e.g. metadataSize 300 gives 364, rounded
    // to 368, stored as 23 at block +8.
    const std::size_t covered = (kBlockHeaderSize + metadataSize + 15) / 16 * 16;
    // A volume with less encrypted than its full size is marked paused in the current state,
    // encrypted in the next state.
    const bool partial = layout.encryptedSize < layout.volumeSize;

    ByteBuilder block;
    // Block header fields: signature, covered/16, version (1 on Vista, else 2), current and next
    // state, encryptedSize at +16, a zero u32 and the relocated sector count. With three metadata
    // offsets the fields reach exactly 64 bytes.
    block.Ascii("-FVE-FS-")
        .U16(static_cast<std::uint16_t>(covered / 16))
        .U16(vista ? 1 : 2)
        .U16(partial ? kStatePaused : kStateEncrypted)
        .U16(kStateEncrypted)
        .U64(layout.encryptedSize)
        .U32(0)
        .U32(static_cast<std::uint32_t>(layout.relocatedLength / layout.sectorSize));
    for (std::uint64_t m : layout.metadataOffsets)
        block.U64(m);
    block.U64(headerBlockOffset);
    // Metadata header.
    block.U32(metadataSize).U32(1).U32(kMetadataHeaderSize).U32(metadataSize);
    block.Append(keys.volumeGuid.data(), keys.volumeGuid.size());
    block.U32(nonces.Next()).U16(settings.method).U16(settings.method).U64(keys.filetime);
    block.Append(list.bytes.Get());
    Bytes bytes = block.Get();
    // Zero padding up to covered, so CRC and SHA-256 cover whole 16-byte units.
    bytes.resize(covered, 0);

    // Validation block: u16 -covered, u16 version 2, CRC-32, then the SHA-256 wrapped with the VMK.
    const std::uint32_t crc = Crc32(bytes.data(), covered);
    const Key256 digest = Sha256(bytes.data(), covered);
    ByteBuilder validation;
    // Stored as the 16-bit two's complement of covered, e.g. 368 becomes 0xFE90; covered must stay
    // below 0x10000.
    validation.U16(static_cast<std::uint16_t>(0x10000 - covered)).U16(2).U32(crc);
    validation.Append(Entry(entry_type::kProperty, value_type::kAesCcm,
                            CcmValue(keys.vmk, validationNonce, KeyPayload(key_flags::kMetadataHash, ToBytes(digest)))));
    bytes.insert(bytes.end(), validation.Get().begin(), validation.Get().end());

    // The check includes the validation block, not just the covered bytes.
    if (bytes.size() > layout.metadataRegionLength)
        throw std::length_error("metadata block does not fit its region");
    // Entry header (8) + nonce (12) + tag (16) precede the wrapped FVEK.
    return {std::move(bytes), covered, kEntriesAt + list.descriptionAt + 8};
}

// Copies the block and alters it by damage kind; the original block is untouched.
Bytes DamagedCopy(const MetadataBlock& block, MetadataDamage damage)
{
    Bytes bytes = block.bytes;
    switch (damage) {
    case MetadataDamage::None:
        break;
    case MetadataDamage::Garbled:
        // Flips nine bytes starting at the description entry's value, so both CRC and hash stop
        // matching.
        for (std::size_t i = 0; i < 9; ++i)
            bytes[block.descriptionValueAt + i] ^= 0xA5;
        break;
    case MetadataDamage::ForgedCrc: {
        // Half the encrypted size: a reader trusting this copy would leave half the volume
        // encrypted in its output, silently.
        std::uint64_t encryptedSize = 0;
        // Reads the little-endian u64 at block +16, most significant byte first.
        for (int i = 7; i >= 0; --i)
            encryptedSize = (encryptedSize << 8) | bytes[kEncryptedSizeAt + i];
        // E.g. 10,000,000 halves to 5,000,000, then rounds down to a 4096 multiple, 4,997,120.
        PutLe64(bytes, kEncryptedSizeAt, encryptedSize / 2 / 4096 * 4096);
        // The CRC at validation +4 is recomputed over the altered bytes so it passes, while the
        // VMK-wrapped SHA-256 still describes the original block.
        PutLe32(bytes, block.covered + 4, Crc32(bytes.data(), block.covered));
        break;
    }
        break;
    case MetadataDamage::Wiped:
        // A wiped copy is empty, so nothing is written at its region.
        bytes.clear();
        break;
    }
    return bytes;
}

}  // namespace kb::synth
