#include "widgets/results_row_text.h"

#include "fveformat/volume_recognition.h"

namespace {

constexpr BYTE kNtfsLowNibble = 0x07;

// The FAT family: 0x0B (FAT32) by its low nibble alone, as ever; 0x01 FAT12, 0x04/0x06 FAT16,
// 0x0C FAT32 LBA and 0x0E FAT16 LBA as themselves, their hidden twins (0x1_) or with the BitLocker
// mark (0xF_): a BitLocker To Go volume keeps the type of the FAT partition it was made in, so 0x0C
// is as common as 0x0B. Other high nibbles (0x8E LVM, 0xEE GPT protective, ...) are not FAT.
bool IsFatType(BYTE type)
{
    const BYTE low = type & 0x0F;
    const BYTE high = type & 0xF0;
    if (low == 0x0B)
        return true;
    const bool fatLow = low == 0x01 || low == 0x04 || low == 0x06 || low == 0x0C || low == 0x0E;
    return fatLow && (high == 0x00 || high == 0x10 || high == BITLOCKER_TYPE_MARK);
}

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
    if ((type & 0x0F) == kNtfsLowNibble)
        text = QStringLiteral("NTFS");
    else if (IsFatType(type))
        text = QStringLiteral("FAT");
    else
        return QStringLiteral("RAW");
    if ((type & 0xF0) == BITLOCKER_TYPE_MARK)
        text += QStringLiteral("(Bitlocker)");
    return text;
}

QString FormatPartitionSize(DWORDLONG bytes)
{
    for (const SizeUnit& unit : kSizeUnits)
        if (bytes >= unit.bytes)
            return QString::number(bytes / unit.bytes) + QLatin1String(unit.name);
    return QString::number(bytes) + QLatin1String("B");
}
