/*
 * Gathers small helpers for text, row bounds, control geometry and map lookup. Those that take a
 * pointer accept null: the control helpers then do nothing, and the bounds checks treat every row
 * as outside.
 */
#include "ui/widgets/Extensions.h"

#include "common/LocalizedConstants.h"
#include "ui/widgets/ListView.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QWidget>

namespace tavrin::Extensions {

bool Contains(const QString& string, const QString& part)
{
    return string.contains(part, Qt::CaseInsensitive);
}

QString ExtractBetweenParens(const QString& string)
{
    const qsizetype open = string.indexOf(QLatin1Char('('));
    const qsizetype close = string.indexOf(QLatin1Char(')'));
    if (open < 0 || close < 0 || open >= close)
        return {};
    // In "a(bc)d" the parentheses are at 1 and 4, so two characters are taken from position 2,
    // giving "bc". In "a)b(c)" the first ")" comes before the "(", so the result is empty.
    return string.mid(open + 1, close - open - 1);
}

bool RowOutOfBounds(const ListView* list, qint64 row)
{
    const qint64 last = list ? list->LastRowIndex() : -1;
    return row < 0 || row > last;
}

bool RowOutOfBounds(const QAbstractItemView* list, qint64 row)
{
    // A ListView answers with its own last row index; other views are measured by their model's
    // rows under the root index.
    if (const auto* view = qobject_cast<const ListView*>(list))
        return RowOutOfBounds(view, row);
    const qint64 last = list && list->model() ? list->model()->rowCount(list->rootIndex()) - 1 : -1;
    return row < 0 || row > last;
}

void ShiftHeight(QWidget* control, qint64 delta)
{
    if (control && delta != 0)
        control->resize(control->width(), control->height() + int(delta));
}

void ShiftTop(QWidget* control, qint64 delta)
{
    if (control && delta != 0)
        control->move(control->x(), control->y() + int(delta));
}

void RaiseWindowOf(QWidget* control)
{
    if (!control)
        return;
    QWidget* window = control->window();
    window->raise();
    window->activateWindow();
}

QString ToText(bool value)
{
    return value ? kTrueText() : kFalseText();
}

QString ToText(EndOfLine)
{
    return CR();
}

QVariant ValueIgnoringCase(const QVariantMap& entry, const QString& key)
{
    const auto exact = entry.constFind(key);
    if (exact != entry.constEnd())
        return exact.value();
    // If several keys differ only in case and none matches exactly, the first in the map's key
    // order wins.
    for (auto it = entry.constBegin(); it != entry.constEnd(); ++it) {
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return {};
}

} // namespace tavrin::Extensions
