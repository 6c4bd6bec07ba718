#pragma once
#include <QAbstractSpinBox>

// A spin box for sector numbers: holds any unsigned 64-bit value (QSpinBox stops at 2^31 - 1,
// which is 1 TiB in 512-byte sectors). Digits only; a typed value above the maximum is refused
// rather than cut down to something else.
class SectorSpinBox : public QAbstractSpinBox
{
    Q_OBJECT
public:
    explicit SectorSpinBox(QWidget* parent = nullptr);

    qulonglong value() const { return m_value; }
    qulonglong maximum() const { return m_maximum; }
    // Lowers the value to the new maximum when it lies above it.
    void setMaximum(qulonglong maximum);

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void stepBy(int steps) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void setValue(qulonglong value);

signals:
    void valueChanged(qulonglong value);

protected:
    StepEnabled stepEnabled() const override;

private:
    // Parses the edit's text into the value once it is acceptable.
    void TakeText();

    qulonglong m_value = 0;
    qulonglong m_maximum = ~qulonglong{0};
};
