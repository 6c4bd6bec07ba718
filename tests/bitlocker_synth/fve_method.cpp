/*
 * Maps an encryption method code from the metadata to its sector mode and key sizes through a
 * fixed table searched in order.
 */
#include "fve_method.h"

#include <stdexcept>

namespace kb::synth {

namespace {

// Elephant payloads are always 64 bytes whatever the AES size; CBC payloads equal the AES key
// size, and XTS payloads are twice it.
constexpr FveMethod kMethods[] = {
    {0x8000, SectorMode::CbcElephant, 16, 64, "AES-128-CBC+Elephant"},
    {0x8001, SectorMode::CbcElephant, 32, 64, "AES-256-CBC+Elephant"},
    {0x8002, SectorMode::Cbc, 16, 16, "AES-128-CBC"},
    {0x8003, SectorMode::Cbc, 32, 32, "AES-256-CBC"},
    {0x8004, SectorMode::Xts, 16, 32, "AES-128-XTS"},
    {0x8005, SectorMode::Xts, 32, 64, "AES-256-XTS"},
};

}  // namespace

// Linear search; the returned reference points into the static table and never dangles.
const FveMethod& LookupMethod(std::uint16_t code)
{
    for (const FveMethod& m : kMethods)
        if (m.code == code)
            return m;
    throw std::invalid_argument("unknown encryption method");
}

}  // namespace kb::synth
