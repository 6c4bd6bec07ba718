/*
 * Gives the real-volume tests one shared record: the first call to Get loads the volume
 * descriptions and decompresses each named image into a scratch folder that lasts until the
 * program ends.
 */
#include "real_volumes.h"

const char* const kRealVolumeNames[4] = {
    "bitlk-aes-cbc-128",
    "bitlk-aes-cbc-elephant-128",
    "bitlk-aes-xts-128",
    "bitlk-togo-aes-cbc-128",
};

RealVolumes& RealVolumes::Get()
{
    static RealVolumes volumes;
    return volumes;
}

RealVolumes::RealVolumes()
{
    if (TestVolumesFolder().empty())
        return;
    m_info = LoadTestVolumes();
    for (const char* name : kRealVolumeNames) {
        const std::string path = DecompressTestVolume(name, m_scratch.Path());
        if (path.empty() || m_info.count(name) == 0) {
            // One missing image or description empties the map, so Available is false and every
            // real-volume test skips.
            m_images.clear();
            return;
        }
        m_images[name] = path;
    }
}
