#pragma once

#include <QLabel>
#include <QString>
#include <QtGlobal>

namespace tavrin {

// A label that shows one byte count in two forms by turns: the digits grouped in thousands
// ("1,234,567") and a short form in decimal units ("1.23 MB"). Writing the count prepares both
// texts and leaves the shown text alone; toggleDisplay shows one form and makes the other one
// come next, also across changes of the count.
class BytesLabel : public QLabel {
    Q_OBJECT
public:
    explicit BytesLabel(QWidget* parent = nullptr);

    // The count last written through either property.
    qint64 bytes() const { return mbytes; }
    qint64 technicallyCorrectBytes() const { return mbytes; }
    // Units of 1000: above 10^13 TB, above 10^9 GB, above 10^6 MB, above 1000 KB.
    void setBytes(qint64 count);
    // The same thresholds, but each unit step divides by 1024.
    void setTechnicallyCorrectBytes(qint64 count);

    // Shows the digits when the units were shown last (or nothing yet), else the units.
    void toggleDisplay();
    QString rawSize() const { return mRawSize; }
    QString formattedSize() const { return mFormattedSize; }

    // The number texts of the current locale: "#,#" (digits grouped, no decimals) and "#.##"
    // (at most two decimals, no forced zeros, no grouping).
    static QString GroupedDigits(qint64 count);
    static QString TwoDecimals(double value);
    // The short form of a count with the given unit step (1000 or 1024).
    static QString UnitText(qint64 count, double step);

private:
    void SetCount(qint64 count, double step);

    qint64 mbytes = 0;
    QString mRawSize;
    QString mFormattedSize;
    bool mShowingRawBytes = false;
};

} // namespace tavrin
