/*
 * Forwards luminance, ratio and ink to the Legibility code, and scans an image area pixel by pixel
 * for the lowest contrast with one text colour.
 */
#include "support/Contrast.h"

#include "widgetkit/Legibility.h"

#include <algorithm>

namespace Contrast {

double Luminance(const QColor& colour)
{
    return tavrin::Legibility::Luminance(colour);
}

double Ratio(const QColor& first, const QColor& second)
{
    return tavrin::Legibility::Ratio(first, second);
}

double WorstRatio(const QColor& text, const QImage& background, const QRect& area)
{
    const QRect inside = area.intersected(background.rect());
    // Starts at the highest ratio there is, so pixels can only lower it; an area wholly outside
    // the image gives 21.
    double worst = 21.0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            worst = std::min(worst, Ratio(text, background.pixelColor(x, y)));
    }
    return worst;
}

QColor Ink(const QImage& picture)
{
    return tavrin::Legibility::DrawnPartOf(picture).ink;
}

} // namespace Contrast
