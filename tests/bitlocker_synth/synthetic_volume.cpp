/*
 * Writes a synthetic volume image and its expected decryption. WriteSyntheticVolume plans the
 * layout, draws keys from the seed and then walks the volume in 4 MiB chunks: each chunk is filled
 * with plaintext and copied, and SectorComposer turns every sector of one copy into its stored
 * form (a metadata copy, an encrypted relocated head, the FVE boot sector, clear head or
 * ciphertext) and the other into its expected output. Stored chunks go to the image at
 * imageOffset, and expected chunks go to the optional expected file and a running SHA-256.
 */
#include "synthetic_volume.h"

#include "boot_sectors.h"
#include "fve_metadata_block.h"
#include "fve_method.h"
#include "seeded_bytes.h"
#include "seeded_plaintext.h"
#include "sector_encryptor.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace kb::synth {

namespace {

// Chunk size for the plaintext loop and for the surrounding noise; the last chunk may be shorter.
constexpr std::size_t kChunkBytes = 4u << 20;
constexpr std::uint64_t kFiletime = 134116992000000000ull;  // 2026-01-01 00:00 UTC

class OutputFile
{
public:
    OutputFile(const std::string& path, std::uint64_t size)
        : m_path(path), m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
    {
        // ftruncate sets the final length at once; ranges never written read as zeros, which is
        // how the prefix before the last MiB of noise is left.
        if (m_fd < 0 || ::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
            throw std::runtime_error("cannot create " + path);
    }
    ~OutputFile() { ::close(m_fd); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size)
    {
        // pwrite may write less than asked, so the loop resumes where it stopped; 0 or -1 throws
        // instead of looping forever.
        while (size > 0) {
            const ssize_t n = ::pwrite(m_fd, data, size, static_cast<off_t>(offset));
            if (n <= 0)
                throw std::runtime_error("write failed on " + m_path);
            data += n;
            offset += static_cast<std::uint64_t>(n);
            size -= static_cast<std::size_t>(n);
        }
    }

private:
    std::string m_path;
    int m_fd;
};

// Deleter that frees the digest context on every path, including the throws that follow it.
struct DigestFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Turns plaintext sectors into what the volume stores, and into what a reader must output.
class SectorComposer
{
public:
    SectorComposer(const SyntheticVolumeSettings& settings, const VolumeLayout& layout, const PlaintextSource& plaintext,
                   const VolumeKeys& keys, SeededBytes& random)
        : m_layout(layout), m_plaintext(plaintext),
          m_encryptor(LookupMethod(settings.method), keys.fvekPayloadKey, layout.sectorSize)
    {
        // Draws from the same SeededBytes as MakeKeys, so the composer must be built after the
        // keys; the three copies differ only by their own damage.
        const MetadataBlock block = BuildMetadataBlock(settings, layout, keys, random);
        for (int k = 0; k < 3; ++k)
            m_copies[k] = DamagedCopy(block, settings.damage[k]);
        Bytes plainBoot(layout.sectorSize);
        plaintext(0, plainBoot.data(), plainBoot.size());
        // Built from the plaintext boot sector, whose original bytes live encrypted in the
        // relocated area.
        m_bootSector = FveBootSector(layout, kFveIdentifier, plainBoot);
    }

    // sector holds the plaintext at o on entry and the stored bytes on return.
    void Store(std::uint64_t o, std::uint8_t* sector)
    {
        const std::size_t size = m_layout.sectorSize;
        // Metadata sectors come first and are not encrypted; each one takes the bytes of the copy
        // whose region holds it.
        if (m_layout.InMetadataRegion(o)) {
            for (int k = 0; k < 3; ++k)
                if (o >= m_layout.metadataOffsets[k] && o - m_layout.metadataOffsets[k] < m_layout.metadataRegionLength)
                    CopyMetadata(m_copies[k], o - m_layout.metadataOffsets[k], sector);
            return;
        }
        // The sector at relocatedOffset + d holds volume bytes from d, encrypted for its stored
        // offset: relocatedOffset + 512 holds plaintext 512..1023.
        if (m_layout.InRelocatedArea(o)) {
            // The volume's first sectors, encrypted for the place where they are stored.
            m_plaintext(o - m_layout.relocatedOffset, sector, size);
            EncryptBelowBoundary(o, sector);
            return;
        }
        // Only sector 0 is replaced with the FVE boot sector.
        if (o == 0) {
            std::memcpy(sector, m_bootSector.data(), size);
            return;
        }
        if (o < m_layout.clearHeadLength)
            return;  // Vista's first 8 KiB stay as they were
        EncryptBelowBoundary(o, sector);
    }

    // sector holds the plaintext at o on entry and the expected output on return.
    void Expect(std::uint64_t o, std::uint8_t* sector) const
    {
        // Other sectors keep their plaintext, including sector 0 and the clear head, which the
        // reader must reproduce.
        if (m_layout.InMetadataRegion(o) || m_layout.InRelocatedArea(o))
            std::memset(sector, 0, m_layout.sectorSize);
    }

private:
    void EncryptBelowBoundary(std::uint64_t o, std::uint8_t* sector)
    {
        // Compared with the layout's boundary rather than settings.encryptedSize; sectors at or
        // above it stay plaintext.
        if (o < m_layout.encryptedSize)
            m_encryptor.Encrypt(o, sector);
    }

    void CopyMetadata(const Bytes& copy, std::uint64_t at, std::uint8_t* sector) const
    {
        // Bytes past the end of the copy are zero, so a final part shorter than a sector is
        // zero-padded.
        std::memset(sector, 0, m_layout.sectorSize);
        if (at < copy.size())
            std::memcpy(sector, copy.data() + at, std::min<std::uint64_t>(m_layout.sectorSize, copy.size() - at));
    }

    // Held by reference: the layout and plaintext must outlive the composer, as they do as locals
    // declared before it in WriteSyntheticVolume.
    const VolumeLayout& m_layout;
    const PlaintextSource& m_plaintext;
    SectorEncryptor m_encryptor;
    Bytes m_copies[3];
    Bytes m_bootSector;
};

VolumeKeys MakeKeys(const SyntheticVolumeSettings& settings, const PlaintextSource& plaintext, SeededBytes& random)
{
    VolumeKeys keys;
    // The draw order, GUID then VMK then FVEK, fixes every key for a given seed; changing it
    // changes all of them and the metadata built later.
    keys.volumeGuid = random.Array<16>();
    keys.filetime = kFiletime;
    keys.vmk = random.Array<32>();
    keys.fvekPayloadKey.resize(LookupMethod(settings.method).payloadBytes);
    random.Fill(keys.fvekPayloadKey.data(), keys.fvekPayloadKey.size());
    Bytes boot(settings.sectorSize);
    plaintext(0, boot.data(), boot.size());
    keys.originalMftMirror = 0;
    // Reads 8 little-endian bytes: byte +7 is shifted in first and ends most significant, so 02 00
    // 00 00 00 00 00 00 gives 2.
    for (int i = 7; i >= 0; --i)
        keys.originalMftMirror = (keys.originalMftMirror << 8) | boot[kNtfsMftMirrorAt + i];
    return keys;
}

void FillNoise(OutputFile& file, std::uint64_t seed, std::uint64_t from, std::uint64_t size)
{
    Bytes chunk(kChunkBytes);
    for (std::uint64_t done = 0; done < size;) {
        // The last pass writes only the remainder; a size of 0 writes nothing.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - done));
        FillNoiseAt(seed, from + done, chunk.data(), n);
        file.WriteAt(from + done, chunk.data(), n);
        done += n;
    }
}

}  // namespace

SyntheticVolume WriteSyntheticVolume(const SyntheticVolumeSettings& settings, const std::string& imagePath,
                                     const std::string& expectedPath)
{
    const VolumeLayout layout = PlanLayout(settings);
    if (settings.form == VolumeForm::Vista && LookupMethod(settings.method).mode == SectorMode::Xts)
        throw std::invalid_argument("Vista volumes use only the CBC methods");
    const PlaintextSource plaintext = settings.plaintext ? settings.plaintext : SeededPlaintext(settings);
    SeededBytes random(settings.seed);
    const VolumeKeys keys = MakeKeys(settings, plaintext, random);
    SectorComposer composer(settings, layout, plaintext, keys, random);

    OutputFile image(imagePath, settings.imageOffset + settings.volumeSize + settings.imageTail);
    const std::uint64_t surroundSeed = settings.seed ^ 0x6F757473696465ull;
    // At most the last MiB before the volume gets noise: an offset of 5 GiB + 512 gets noise from
    // 5 GiB - 1 MiB + 512, and a tail of 0 writes nothing.
    const std::uint64_t noiseBefore = std::min<std::uint64_t>(settings.imageOffset, 1u << 20);
    FillNoise(image, surroundSeed, settings.imageOffset - noiseBefore, noiseBefore);
    FillNoise(image, surroundSeed, settings.imageOffset + settings.volumeSize, settings.imageTail);
    std::unique_ptr<OutputFile> expectedFile;
    // The expected file is exactly volumeSize long, with no offset or tail.
    if (!expectedPath.empty())
        expectedFile = std::make_unique<OutputFile>(expectedPath, settings.volumeSize);

    std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 setup failed");

    Bytes stored(kChunkBytes), expected(kChunkBytes);
    for (std::uint64_t at = 0; at < settings.volumeSize; at += kChunkBytes) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, settings.volumeSize - at));
        plaintext(at, expected.data(), n);
        std::memcpy(stored.data(), expected.data(), n);
        // Store and Expect start from the same plaintext because expected was copied into stored
        // first.
        for (std::size_t i = 0; i < n; i += layout.sectorSize) {
            composer.Store(at + i, stored.data() + i);
            composer.Expect(at + i, expected.data() + i);
        }
        image.WriteAt(settings.imageOffset + at, stored.data(), n);
        if (expectedFile)
            expectedFile->WriteAt(at, expected.data(), n);
        // The hash covers the expected bytes in volume order, even when no expected file is
        // written.
        EVP_DigestUpdate(digest.get(), expected.data(), n);
    }

    SyntheticVolume result{layout, settings.imageOffset, settings.volumeSize, {}};
    unsigned int length = 0;
    // SHA-256 fills all 32 bytes of expectedSha256.
    EVP_DigestFinal_ex(digest.get(), result.expectedSha256.data(), &length);
    return result;
}

}  // namespace kb::synth
