/*
 * The spin box keeps its number in m_value and its ceiling in m_maximum, and the line edit's text
 * only shows them. Typed text passes validate, which refuses non-digits and values above the
 * maximum, and TakeText then adopts the parsed number. setValue and stepBy clamp to the maximum
 * and rewrite the text. Each path emits valueChanged only when the number actually changes.
 */
#include "widgets/sector_spin_box.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

namespace {

// A disk of 512 TB has 12-digit sector numbers: the field is at least that wide.
constexpr int kShownDigits = 12;

// toULongLong sets ok to false for text too long for 64 bits, so such input is refused, not
// wrapped.
bool ParseSector(const QString& text, qulonglong* value)
{
    bool ok = false;
    *value = text.toULongLong(&ok, 10);
    return ok;
}

}  // namespace

SectorSpinBox::SectorSpinBox(QWidget* parent) : QAbstractSpinBox(parent)
{
    lineEdit()->setText(QStringLiteral("0"));
    connect(lineEdit(), &QLineEdit::textEdited, this, &SectorSpinBox::TakeText);
}

void SectorSpinBox::setMaximum(qulonglong maximum)
{
    m_maximum = maximum;
    if (m_value > m_maximum)
        setValue(m_maximum);
}

void SectorSpinBox::setValue(qulonglong value)
{
    // With a maximum of 500, setValue(900) stores and shows "500".
    value = std::min(value, m_maximum);
    const QString text = QString::number(value);
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged(m_value);
}

QValidator::State SectorSpinBox::validate(QString& input, int&) const
{
    // Intermediate lets the user clear the field while typing; fixup then restores the last value.
    if (input.isEmpty())
        return QValidator::Intermediate;
    for (const QChar c : input)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QValidator::Invalid;
    qulonglong value = 0;
    if (!ParseSector(input, &value) || value > m_maximum)
        return QValidator::Invalid;
    return QValidator::Acceptable;
}

void SectorSpinBox::fixup(QString& input) const
{
    // An emptied field goes back to the value it last held.
    if (input.isEmpty())
        input = QString::number(m_value);
}

void SectorSpinBox::TakeText()
{
    qulonglong value = 0;
    // An unchanged value emits nothing, so typing a leading zero ("07" after 7) sends no signal.
    if (!ParseSector(lineEdit()->text(), &value) || value > m_maximum || value == m_value)
        return;
    m_value = value;
    emit valueChanged(m_value);
}

void SectorSpinBox::stepBy(int steps)
{
    qulonglong value = m_value;
    // The step is negated as a 64-bit number, so INT_MIN cannot overflow. From 3, ten steps down
    // stop at 0. Upward, the room is tested as m_maximum - value, so the sum never wraps.
    if (steps < 0)
        value = value >= qulonglong(-qlonglong(steps)) ? value - qulonglong(-qlonglong(steps)) : 0;
    else
        value = m_maximum - value >= qulonglong(steps) ? value + qulonglong(steps) : m_maximum;
    setValue(value);
    selectAll();
}

QAbstractSpinBox::StepEnabled SectorSpinBox::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    if (m_value > 0)
        enabled |= StepDownEnabled;
    if (m_value < m_maximum)
        enabled |= StepUpEnabled;
    return enabled;
}

QSize SectorSpinBox::sizeHint() const
{
    // Room for twelve digits beside the arrows, measured in the field's own font.
    ensurePolished();
    const QFontMetrics metrics(font());
    QSize content(metrics.horizontalAdvance(QString(kShownDigits, QLatin1Char('9'))) + 4,
                  lineEdit()->sizeHint().height());
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, content, this);
}

// The minimum equals the hint, so layouts never squeeze the field below twelve digits.
QSize SectorSpinBox::minimumSizeHint() const { return sizeHint(); }
