/*
 * Paints a half-transparent grey sheet with one line of white text, taking the text's position
 * from the widget's size at each paint.
 */
#include "ui/folderstatus/PausedCover.h"

#include "ui/folderstatus/FolderStatusTexts.h"

#include <QFontMetrics>
#include <QPainter>

namespace tavrin {

PausedCover::PausedCover(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ListboxPausedCover"));
    setAttribute(Qt::WA_TranslucentBackground);
}

QString PausedCover::Text() const
{
    return FolderStatusTexts::kFolderIsPaused();
}

void PausedCover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The opacity holds for whatever is drawn after it, so the white text is half transparent as
    // well.
    painter.setOpacity(0.5);
    painter.fillRect(rect(), QColor(0x55, 0x55, 0x55));
    QFont font = this->font();
    font.setPointSize(16);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QFontMetrics metrics(font);
    const QString text = Text();
    const int x = (width() - metrics.horizontalAdvance(text)) / 2;
    const int y = (height() - metrics.ascent()) / 2;
    painter.drawText(x, y, text);
}

} // namespace tavrin
