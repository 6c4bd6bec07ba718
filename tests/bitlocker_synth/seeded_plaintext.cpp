/*
 * Builds the default plaintext source: a boot sector for the volume form laid over seeded noise,
 * returned as a closure that can fill any range of the volume on request.
 */
#include "seeded_plaintext.h"

#include "boot_sectors.h"
#include "seeded_bytes.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kb::synth {

PlaintextSource SeededPlaintext(const SyntheticVolumeSettings& settings)
{
    const std::uint64_t sectors = settings.volumeSize / settings.sectorSize;
    // XOR with a fixed constant gives the noise a stream of its own, apart from the one drawn
    // directly from settings.seed.
    const std::uint64_t noiseSeed = settings.seed ^ 0x706C61696E746578ull;
    SeededBytes random(noiseSeed);
    auto boot = std::make_shared<Bytes>();
    switch (settings.form) {
    case VolumeForm::Windows7:
    case VolumeForm::Vista:
        // NTFS counts every sector but the backup boot sector at the end.
        *boot = NtfsBootSector(settings.sectorSize, sectors - 1, sectors / 16, random.Next());
        break;
    case VolumeForm::ToGo:
        *boot = FatBootSector(settings.sectorSize, static_cast<std::uint32_t>(sectors),
                              static_cast<std::uint32_t>(random.Next()));
        break;
    }
    return [boot, noiseSeed](std::uint64_t offset, std::uint8_t* out, std::size_t size) {
        FillNoiseAt(noiseSeed, offset, out, size);
        if (offset < boot->size()) {
            // Only the overlap with the boot sector is replaced: 100 bytes at offset 500 of a
            // 512-byte boot sector take 12 bytes from it and keep 88 of noise.
            const std::size_t n = std::min<std::uint64_t>(size, boot->size() - offset);
            std::memcpy(out, boot->data() + offset, n);
        }
    };
}

}  // namespace kb::synth
