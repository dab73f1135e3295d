#include "ui/widgets/StatusDots.h"

#include "ui/widgets/FolderListItem.h"

#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QStyle>

namespace tavrin {

QString StatusDots::ForDeviceState(const QString& state)
{
    const QString lower = state.toLower();
    if (lower == QLatin1String("online"))
        return QStringLiteral("circle20green");
    if (lower == QLatin1String("offline"))
        return QStringLiteral("circle20red");
    if (lower == QLatin1String("paused"))
        return QStringLiteral("circle20orange");
    return QStringLiteral("circle20gray");
}

QString StatusDots::ForFolder(FolderListItem& item)
{
    if (item.CurrentlySyncing()) {
        item.State = QStringLiteral("syncing");
        return QStringLiteral("circle20blue");
    }
    const QString state = item.State.toLower();
    if (state == QLatin1String("syncing"))
        return QStringLiteral("circle20blue");
    if (state == QLatin1String("scanning"))
        return QStringLiteral("circle20gray");
    if (state == QLatin1String("idle"))
        return item.InSync ? QStringLiteral("circle20green") : QStringLiteral("circle20yellow");
    if (state == QLatin1String("error"))
        return QStringLiteral("circle20red");
    return item.Paused ? QStringLiteral("circle20yellow") : QStringLiteral("circle20gray");
}

void StatusDots::PaintCentred(QPainter& painter, const QPixmap& picture, const QRect& cell)
{
    if (picture.isNull())
        return;
    const QSize size = picture.deviceIndependentSize().toSize().boundedTo(cell.size());
    painter.drawPixmap(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, cell), picture);
}

} // namespace tavrin
