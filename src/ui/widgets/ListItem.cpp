/*
 * Helpers for row texts: one adds parentheses, the other hands the text to OutsideText::OnItsOwn.
 */
#include "ui/widgets/ListItem.h"

#include "platform/OutsideText.h"

namespace tavrin {

QString ListItem::pwrap(const QString& text) const
{
    return QStringLiteral("(") + text + QStringLiteral(")");
}

QString ListItem::qwrap(const QString& text) const
{
    return OutsideText::OnItsOwn(text);
}

} // namespace tavrin
