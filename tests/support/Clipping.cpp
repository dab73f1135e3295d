/*
 * Finds what a window fails to show by intersecting a widget's rectangle with those of its
 * parents, in the widget's own coordinates. The group box and label checks report a widget whose
 * visible part is smaller than its rectangle, and labels also when their size falls short of their
 * text. The corner check scrolls first, and leaves the scroll areas where they end up. The look
 * rows carry the style and point size that AppliedLook takes, which sets both on the application
 * and restores them when destroyed.
 */
#include "support/Clipping.h"

#include <QApplication>
#include <QGroupBox>
#include <QStyle>
#include <QTest>
#include <QLabel>
#include <QScrollArea>
#include <QWidget>

namespace {

// The part of the widget, in its own coordinates, that its parents up to the window let show.
QRect VisiblePart(QWidget* widget, QWidget* window)
{
    QRect visible = widget->rect();
    QPoint offset;
    for (QWidget* child = widget; child != window && !child->isWindow(); child = child->parentWidget()) {
        // The offset adds up to the widget's position in the parent at hand, so the parent's
        // rectangle moved back by it is in the widget's coordinates. A 100x30 widget at (10, 90)
        // in a 200x100 parent: the parent's rectangle starts at (-10, -90), and 10 of the widget's
        // 30 rows stay visible.
        offset += child->pos();
        visible &= child->parentWidget()->rect().translated(-offset);
    }
    return visible;
}

QString NameOf(const QWidget* widget)
{
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName();
}

} // namespace

QStringList ClippedGroupBoxes(QWidget* window)
{
    QStringList clipped;
    const auto boxes = window->findChildren<QGroupBox*>();
    for (QGroupBox* box : boxes) {
        // Boxes of pages not shown are laid out when their page is shown.
        if (!box->isVisibleTo(window))
            continue;
        const QRect visible = VisiblePart(box, window);
        if (visible != box->rect()) {
            const QString name = box->objectName().isEmpty() ? box->title() : box->objectName();
            clipped << name + QStringLiteral(": ") + QString::number(box->height() - visible.height()) + QStringLiteral(" rows cut");
        }
    }
    return clipped;
}

QStringList ClippedLabels(QWidget* window)
{
    QStringList clipped;
    const auto labels = window->findChildren<QLabel*>();
    for (QLabel* label : labels) {
        // Empty labels and labels that show a picture have no text to measure.
        if (!label->isVisibleTo(window) || label->text().isEmpty() || !label->pixmap().isNull())
            continue;
        const QString name = NameOf(label) + QStringLiteral(" \"") + label->text() + QStringLiteral("\"");
        if (label->wordWrap()) {
            // As many lines as its text needs at its width.
            const int needs = label->heightForWidth(label->width());
            if (label->height() < needs)
                clipped << name + QStringLiteral(": ") + QString::number(label->height()) + QStringLiteral(" high, needs ")
                               + QString::number(needs);
            else if (VisiblePart(label, window) != label->rect())
                clipped << name + QStringLiteral(": cut by its parents");
            continue;
        }
        const QSize needs = label->sizeHint();
        // The width must reach the size hint, but the height only one line of the font, so a label
        // that loses just its margins passes.
        if (label->width() < needs.width() || label->height() < label->fontMetrics().height())
            clipped << name + QStringLiteral(": ") + QString::number(label->width()) + QLatin1Char('x')
                           + QString::number(label->height()) + QStringLiteral(", needs ") + QString::number(needs.width())
                           + QLatin1Char('x') + QString::number(label->fontMetrics().height());
        else if (VisiblePart(label, window) != label->rect())
            clipped << name + QStringLiteral(": cut by its parents");
    }
    return clipped;
}

QStringList UnreachableCorners(QWidget* window, const QList<QWidget*>& controls)
{
    QStringList unreachable;
    constexpr int kCorner = 8;
    for (QWidget* control : controls) {
        const QRect corners[2] = {QRect(0, 0, kCorner, kCorner),
                                  QRect(control->width() - kCorner, control->height() - kCorner, kCorner, kCorner)};
        const char* names[2] = {"top left", "bottom right"};
        // Each corner is checked right after scrolling to it: a control larger than the viewport
        // cannot show both at once.
        for (int i = 0; i < 2; ++i) {
            // Scrolled to, where a scrolling area holds the control: as the user would.
            for (QWidget* parent = control->parentWidget(); parent && parent != window; parent = parent->parentWidget()) {
                if (auto* scroller = qobject_cast<QScrollArea*>(parent)) {
                    if (QWidget* content = scroller->widget()) {
                        // The walk goes outward, so with nested scroll areas the inner one moves
                        // first and the position in the outer content is mapped after that move.
                        const QPoint at = control->mapTo(content, corners[i].center());
                        scroller->ensureVisible(at.x(), at.y(), kCorner, kCorner);
                    }
                }
            }
            if (!VisiblePart(control, window).contains(corners[i]))
                unreachable << NameOf(control) + QStringLiteral(": ") + QLatin1String(names[i]);
        }
    }
    return unreachable;
}

void AddLookRows()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<qreal>("points");
    for (const char* style : {"Fusion", "Windows"}) {
        // Six rows, named like "Fusion, 9 pt".
        for (const qreal points : {9.0, 11.0, 12.0})
            QTest::newRow(QByteArray(style).append(", ").append(QByteArray::number(points)).append(" pt").constData())
                << QString::fromLatin1(style) << points;
    }
}

// The style is kept by name, not by pointer, because QApplication deletes the old style object
// when another is set.
AppliedLook::AppliedLook(const QString& style, qreal points)
    : mStyle(QApplication::style()->name())
    , mFont(QApplication::font())
{
    QApplication::setStyle(style);
    // Changing a copy of the current font keeps its family and weight, and leaves mFont as it was
    // for the destructor.
    QFont font = mFont;
    font.setPointSizeF(points);
    QApplication::setFont(font);
}

AppliedLook::~AppliedLook()
{
    QApplication::setFont(mFont);
    QApplication::setStyle(mStyle);
}
