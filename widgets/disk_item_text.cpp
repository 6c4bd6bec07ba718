/*
 * Builds a disk-list label from the disk number, the trimmed description when there is one, and
 * the byte size when the sector count is non-zero.
 */
#include "widgets/disk_item_text.h"

#include "widgets/results_row_text.h"

#include <QObject>

QString DiskItemText(unsigned number, const std::string& description, DWORDLONG sectors)
{
    QString text = QObject::tr("磁盘%1").arg(number);
    const QString what = QString::fromUtf8(description.c_str()).trimmed();
    if (!what.isEmpty())
        text += QObject::tr(":") + what;
    // The product saturates at the largest DWORDLONG when sectors * kSectorSize would overflow,
    // checked by comparing against max / kSectorSize.
    if (sectors != 0)
        text += QLatin1Char(' ') +
                FormatPartitionSize(sectors > ~DWORDLONG{0} / kSectorSize ? ~DWORDLONG{0} : sectors * kSectorSize);
    return text;
}
