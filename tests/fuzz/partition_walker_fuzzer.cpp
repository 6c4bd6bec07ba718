// libFuzzer target: arbitrary bytes as a whole small disk image, walked for its MBR and EBR
// chains. Every logical record must come from an EBR inside the image, every chain must end, and
// at most one break per MBR entry may be reported.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/memory_source.h"
#include "partition/table_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kb::platform::MemorySource source(data, size);
    std::vector<PARTITION_RECORD> records;
    std::vector<kb::mbr::ChainBreak> breaks;
    const int result = kb::mbr::WalkPartitionTables(source, 512, &records, &breaks);
    if (result != 1 && result != 0 && result != -1)
        std::abort();
    if (breaks.size() > 4 || (result == 1) != breaks.empty())
        std::abort();
    for (const PARTITION_RECORD& r : records)
        if (r.TableOffset != 0 && (r.TableOffset > size || size - r.TableOffset < 512))
            std::abort();
    return 0;
}
