#pragma once

#include <QString>
#include <QVariantMap>
#include <QtGlobal>

class QAbstractItemView;
class QWidget;

namespace tavrin {

class ListView;

// Small operations on strings, Booleans, lists and controls, called on their first argument.
namespace Extensions {

// Which line ending a text uses; ToText gives the platform's line ending for any of them.
enum class EndOfLine { Platform, LF, CR, CRLF };

// The string contains the part, ignoring case (an empty part is contained in every string).
bool Contains(const QString& string, const QString& part);
// The text strictly between the first "(" and the first ")", when the "(" comes first; else "".
QString ExtractBetweenParens(const QString& string);
// The row is below 0 or beyond the list's last row index (a missing list has no rows).
bool RowOutOfBounds(const ListView* list, qint64 row);
bool RowOutOfBounds(const QAbstractItemView* list, qint64 row);
// Grows the control's height by delta (shrinks for a negative delta).
void ShiftHeight(QWidget* control, qint64 delta);
// Moves the control's top edge down by delta (up for a negative delta).
void ShiftTop(QWidget* control, qint64 delta);
// Brings the control's window, and with it the application, to the front: after a drop from
// another application the questions that follow must not hide behind it.
void RaiseWindowOf(QWidget* control);
// The entry's value under the key, the key matched exactly first, then without regard to case
// (configuration entries carry "deviceID" where the lists ask for "deviceId"); invalid when absent.
QVariant ValueIgnoringCase(const QVariantMap& entry, const QString& key);
// The localised "True" or "False".
QString ToText(bool value);
// The platform's line ending.
QString ToText(EndOfLine value);

} // namespace Extensions
} // namespace tavrin
