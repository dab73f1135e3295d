/*
 * Measures contrast between colours and finds the average colour and extent of a picture's visible
 * pixels. Text colours are chosen by comparing luminances, while pictures are scanned pixel by
 * pixel and the result for a pixmap is cached.
 */
#include "widgetkit/Legibility.h"

#include <QHash>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {
double Channel(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}
} // namespace

double Legibility::Luminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * Channel(rgb.redF()) + 0.7152 * Channel(rgb.greenF()) + 0.0722 * Channel(rgb.blueF());
}

double Legibility::Ratio(const QColor& first, const QColor& second)
{
    const double a = Luminance(first);
    const double b = Luminance(second);
    // The order of the colours does not matter. Black and white give 1.05 / 0.05 = 21, and the
    // added 0.05 also prevents division by zero.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor Legibility::TextOn(const QColor& wanted, const QColor& background, const QColor& fallback)
{
    // A ratio of exactly 4.5 passes; the fallback is returned without a check of its own.
    return Ratio(wanted, background) >= kText ? wanted : fallback;
}

Legibility::Drawn Legibility::DrawnPart(const QPixmap& picture)
{
    // The application's pictures are few and shared, so their figures are kept.
    static QHash<qint64, Drawn> known;
    if (picture.isNull())
        return {};
    // The cache key changes when a pixmap is altered, so an old result is not reused for new
    // contents.
    const auto found = known.constFind(picture.cacheKey());
    if (found != known.constEnd())
        return *found;
    Drawn drawn = DrawnPartOf(picture.toImage());
    // The scan counts device pixels: at a ratio of 2, bounds 128 wide become 64.
    const double ratio = picture.devicePixelRatio();
    drawn.bounds = QRectF(drawn.bounds.topLeft() / ratio, drawn.bounds.size() / ratio);
    known.insert(picture.cacheKey(), drawn);
    return drawn;
}

Legibility::Drawn Legibility::DrawnPartOf(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    double red = 0, green = 0, blue = 0;
    int count = 0;
    // The edges start inside out, so the first counted pixel sets all four.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 128)
                continue;
            red += pixel.redF();
            green += pixel.greenF();
            blue += pixel.blueF();
            ++count;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    Drawn drawn;
    // With no pixel counted, the ink stays an invalid colour and the bounds stay empty, which also
    // avoids dividing by zero.
    if (count > 0) {
        drawn.ink = QColor::fromRgbF(float(red / count), float(green / count), float(blue / count));
        // Both edge pixels belong to the bounds: columns 3 to 5 give a width of 3.
        drawn.bounds = QRectF(left, top, right - left + 1, bottom - top + 1);
    }
    return drawn;
}

} // namespace tavrin
