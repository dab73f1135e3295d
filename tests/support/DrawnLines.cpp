/*
 * Counts text lines in a grabbed picture of a window, and works out from font metrics how many a
 * label's text needs.
 */
#include "support/DrawnLines.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

int DrawnLines(QWidget& window, const QRect& part)
{
    const QImage image = window.grab(part).toImage();
    const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x)
            ink = qAbs(qGray(image.pixel(x, y)) - qGray(background)) > 96;
        // A line counts at its first inked row; the rows that follow only continue it.
        if (ink && !inLine)
            ++lines;
        inLine = ink;
    }
    return lines;
}

int LinesNeeded(const QLabel& label)
{
    // Rounds up, for a width above 0: text 250 wide in a label 100 wide gives (250 + 99) / 100 =
    // 3.
    return (label.fontMetrics().horizontalAdvance(label.text()) + label.width() - 1) / label.width();
}
