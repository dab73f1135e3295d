#pragma once

// How the event record reads the values of its data and lays out its text lines; shared by the
// record's sources (EventItem.cpp, EventItemTexts.cpp) and its trace lines.

#include "common/LocalizedConstants.h"
#include "common/NilObjectException.h"
#include "events/MalformedEventException.h"

#include <QLocale>
#include <QString>
#include <QVariant>

#include <cmath>
#include <initializer_list>
#include <limits>

namespace tavrin::eventvalues {

// Error numbers of the failures raised here.
constexpr int kWrongKind = 1;
constexpr int kNoData = 2;
constexpr int kNullValue = 3;
constexpr int kNoTime = 4;

[[noreturn]] inline void Refuse(const QString& key, const QString& kind)
{
    throw MalformedEventException(
        QStringLiteral("The event value \"%1\" cannot be read as %2.").arg(key, kind), kWrongKind,
        QStringLiteral("wrong kind of value"));
}

inline bool IsNullValue(const QVariant& value)
{
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

inline bool IsIntegerType(int typeID)
{
    switch (typeID) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

inline bool IsRealType(int typeID)
{
    return typeID == QMetaType::Double || typeID == QMetaType::Float;
}

inline QString RealText(double value)
{
    // Shortest form that reads back to the same double, with a decimal point whatever the locale.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Texts are taken as they stand; numbers and Booleans print in their locale-free form; a null
// reads as the empty text. Lists and dictionaries are refused.
inline QString ReadText(const QVariant& value, const QString& key)
{
    const int typeID = value.typeId();
    if (typeID == QMetaType::QString)
        return value.toString();
    if (IsNullValue(value))
        return QString();
    if (typeID == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (IsIntegerType(typeID))
        return value.toString();
    if (IsRealType(typeID))
        return RealText(value.toDouble());
    Refuse(key, QStringLiteral("text"));
}

inline qint64 ReadInteger(const QVariant& value, const QString& key)
{
    const int typeID = value.typeId();
    if (typeID == QMetaType::ULongLong || typeID == QMetaType::ULong) {
        const qulonglong unsignedValue = value.toULongLong();
        if (unsignedValue > qulonglong(std::numeric_limits<qint64>::max()))
            Refuse(key, QStringLiteral("a 64-bit integer"));
        return qint64(unsignedValue);
    }
    if (IsIntegerType(typeID))
        return value.toLongLong();
    if (IsRealType(typeID)) {
        // A real figure (a rate, say) is rounded to the nearest whole number.
        const double real = std::round(value.toDouble());
        if (std::isfinite(real) && real >= -9223372036854775808.0 && real < 9223372036854775808.0)
            return qint64(real);
    }
    Refuse(key, QStringLiteral("a 64-bit integer"));
}

inline bool ReadBoolean(const QVariant& value, const QString& key)
{
    if (value.typeId() != QMetaType::Bool)
        Refuse(key, QStringLiteral("a Boolean"));
    return value.toBool();
}

inline double ReadReal(const QVariant& value, const QString& key)
{
    if (!IsRealType(value.typeId()) && !IsIntegerType(value.typeId()))
        Refuse(key, QStringLiteral("a number"));
    return value.toDouble();
}

// A null where a dictionary belongs is the null-object failure; another kind is refused.
inline QVariantMap ReadDictionary(const QVariant& value, const QString& key)
{
    if (IsNullValue(value))
        throw NilObjectException(QStringLiteral("The event value \"%1\" is null.").arg(key), kNullValue,
                                 QStringLiteral("null dictionary"));
    if (value.typeId() != QMetaType::QVariantMap)
        Refuse(key, QStringLiteral("a dictionary"));
    return value.toMap();
}

// A null list reads as no list: its section keeps its title line and has no element lines.
inline QVariantList ReadList(const QVariant& value, const QString& key)
{
    if (IsNullValue(value))
        return {};
    if (value.typeId() == QMetaType::QVariantList)
        return value.toList();
    if (value.typeId() == QMetaType::QStringList) {
        QVariantList list;
        for (const QString& text : value.toStringList())
            list.append(text);
        return list;
    }
    Refuse(key, QStringLiteral("a list"));
}

enum class Kind { Text, Integer, Boolean, Real };

struct Key {
    const char* name;
    Kind kind = Kind::Text;
};

// The text of one line: tabs, label, value and line end; or a title line when value is unset.
class Lines {
public:
    void Add(int tabs, const QString& label, const QString& value)
    {
        mText += QString(tabs, QLatin1Char('\t'));
        mText += label;
        mText += value;
        mText += mEnd;
    }
    void Title(int tabs, const QString& label) { Add(tabs, label, QString()); }

    // One line per key of the list that the dictionary holds, in the list's order.
    void Keys(const QVariantMap& map, std::initializer_list<Key> keys, int tabs = 0)
    {
        for (const Key& key : keys) {
            const QString name = QString::fromLatin1(key.name);
            const auto found = map.constFind(name);
            if (found == map.constEnd())
                continue;
            Add(tabs, name + QStringLiteral(": "), ValueText(found.value(), name, key.kind));
        }
    }

    static QString ValueText(const QVariant& value, const QString& name, Kind kind)
    {
        switch (kind) {
        case Kind::Integer:
            return QString::number(ReadInteger(value, name));
        case Kind::Boolean:
            return ReadBoolean(value, name) ? QStringLiteral("True") : QStringLiteral("False");
        case Kind::Real:
            return RealText(ReadReal(value, name));
        case Kind::Text:
            break;
        }
        return ReadText(value, name);
    }

    const QString& Text() const { return mText; }

private:
    QString mText;
    const QString mEnd = CR();
};

} // namespace tavrin::eventvalues
