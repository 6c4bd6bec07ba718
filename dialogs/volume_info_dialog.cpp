#include "dialogs/volume_info_dialog.h"

#include "recovery/volume_info_text.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

using kb::recovery::Language;

VolumeInfoDialog::VolumeInfoDialog(const kb::bitlocker::VolumeInfo& info, const QString& place, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("volumeInfoDialog"));
    setWindowTitle(tr("卷信息"));
    auto* layout = new QVBoxLayout(this);
    auto* where = new QLabel(place, this);
    where->setObjectName(QStringLiteral("label_Place"));
    layout->addWidget(where);

    const std::vector<kb::recovery::VolumeInfoLine> lines = kb::recovery::VolumeInfoLines(info, Language::Chinese);
    auto* table = new QTableWidget(static_cast<int>(lines.size()), 2, this);
    table->setObjectName(QStringLiteral("tableWidget_VolumeInfo"));
    table->setHorizontalHeaderLabels({tr("项目"), tr("内容")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(lines[row].label)));
        auto* value = new QTableWidgetItem(QString::fromStdString(lines[row].value));
        value->setToolTip(value->text());
        table->setItem(row, 1, value);
    }
    // Every line in view at once: one text line per row (the tooltip has a long value whole).
    table->setWordWrap(false);
    table->resizeRowsToContents();
    layout->addWidget(table);

    QStringList notes;
    if (info.copiesDisagree)
        notes << QString::fromUtf8(kb::recovery::kCopiesDisagreeText.chinese);
    if (!kb::recovery::HasUsableProtector(info))
        notes << QString::fromUtf8(kb::recovery::kNoUsableProtectorText.chinese);
    auto* warning = new QLabel(notes.join(QLatin1Char('\n')), this);
    warning->setObjectName(QStringLiteral("label_Warning"));
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color: #b00000;"));
    warning->setVisible(!notes.isEmpty());
    layout->addWidget(warning);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(720, 480);
}
