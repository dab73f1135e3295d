#include "support/Clipping.h"

#include <QGroupBox>
#include <QWidget>

QStringList ClippedGroupBoxes(QWidget* window)
{
    QStringList clipped;
    const auto boxes = window->findChildren<QGroupBox*>();
    for (QGroupBox* box : boxes) {
        // Boxes of pages not shown are laid out when their page is shown.
        if (!box->isVisibleTo(window))
            continue;
        QRect visible = box->rect();
        QPoint offset;
        for (QWidget* child = box; child != window && !child->isWindow(); child = child->parentWidget()) {
            offset += child->pos();
            visible &= child->parentWidget()->rect().translated(-offset);
        }
        if (visible != box->rect()) {
            const QString name = box->objectName().isEmpty() ? box->title() : box->objectName();
            clipped << name + QStringLiteral(": ") + QString::number(box->height() - visible.height()) + QStringLiteral(" rows cut");
        }
    }
    return clipped;
}
