#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// Legibility figures as the web's accessibility guidelines define them: relative luminance of a
// colour and the contrast ratio of two colours (1 to 21; 4.5 is the least for text, 3 for icons).
namespace Contrast {

double Luminance(const QColor& colour);
double Ratio(const QColor& first, const QColor& second);
// The lowest ratio between the colour and any pixel of the image inside the area.
double WorstRatio(const QColor& text, const QImage& background, const QRect& area);
// The average colour of the drawn part of a picture (pixels at least half opaque).
QColor Ink(const QImage& picture);

} // namespace Contrast
