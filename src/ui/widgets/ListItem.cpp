#include "ui/widgets/ListItem.h"

namespace tavrin {

QString ListItem::pwrap(const QString& text) const
{
    return QStringLiteral("(") + text + QStringLiteral(")");
}

QString ListItem::qwrap(const QString& text) const
{
    return text;
}

} // namespace tavrin
