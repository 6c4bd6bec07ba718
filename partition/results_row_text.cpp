/*
 * Produces the short type and size labels shown in a results row.
 */
#include "partition/results_row_text.h"

#include "fveformat/volume_recognition.h"

namespace {

constexpr BYTE kNtfsLowNibble = 0x07;
constexpr BYTE kFatLowNibble = 0x0B;

struct SizeUnit {
    DWORDLONG bytes;
    const char* name;
};

// Largest unit first; a size is shown in the largest unit it reaches, in bytes below 1 KB.
constexpr SizeUnit kSizeUnits[] = {{1ULL << 30, "GB"}, {1ULL << 20, "MB"}, {1ULL << 10, "KB"}};

}  // namespace

QString PartitionTypeText(BYTE type)
{
    QString text;
    // The low nibble picks the file system and the high nibble adds the BitLocker mark, so 0xF7
    // gives "NTFS(Bitlocker)".
    switch (type & 0x0F) {
    case kNtfsLowNibble: text = QStringLiteral("NTFS"); break;
    case kFatLowNibble: text = QStringLiteral("FAT"); break;
    default: return QStringLiteral("RAW");
    }
    if ((type & 0xF0) == BITLOCKER_TYPE_MARK)
        text += QStringLiteral("(Bitlocker)");
    return text;
}

QString FormatPartitionSize(DWORDLONG bytes)
{
    // Truncates rather than rounds: 1610612736 bytes gives "1GB", and 1023 gives "1023B".
    for (const SizeUnit& unit : kSizeUnits)
        if (bytes >= unit.bytes)
            return QString::number(bytes / unit.bytes) + QLatin1String(unit.name);
    return QString::number(bytes) + QLatin1String("B");
}
