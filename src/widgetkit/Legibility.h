#pragma once

#include <QColor>
#include <QRectF>

class QImage;
class QPixmap;

namespace tavrin {

// Whether text and pictures stand out from what they are drawn on, as the usual accessibility
// measure has it: the contrast ratio of two colours' relative luminances, from 1 to 21. Used
// where a window's own colour meets a palette it does not choose (a dark one, the selection).
class Legibility {
public:
    // The least ratio for text, and for a picture that must be made out.
    static constexpr double kText = 4.5;
    static constexpr double kPicture = 3.0;

    static double Luminance(const QColor& colour);
    static double Ratio(const QColor& first, const QColor& second);
    // The wanted text colour while it is legible on the background, else the fallback (the
    // palette's own text colour for that background).
    static QColor TextOn(const QColor& wanted, const QColor& background, const QColor& fallback);

    // The drawn part of a picture (pixels at least half opaque): its average colour and its
    // bounds in the picture's own units. Computed once per picture.
    struct Drawn {
        QColor ink;
        QRectF bounds;
    };
    static Drawn DrawnPart(const QPixmap& picture);
    // The same for an image, in its pixels, computed afresh.
    static Drawn DrawnPartOf(const QImage& image);
};

} // namespace tavrin
