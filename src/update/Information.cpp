/*
 * Gives records access to their properties by name, through a list of PropertyInfo entries that
 * hold a type name, flags and getter and setter functions. Lookup, cloning and both JSON
 * directions walk what Properties() returns, so a member without an entry there takes no part in
 * them. Before a setter runs, outside values pass through ConvertTo, which checks the type, and
 * values from another record pass through CloneValue, which makes them independent of the source.
 */
#include "update/Information.h"

#include "common/OutOfBoundsException.h"
#include "common/TypeMismatchException.h"
#include "update/UpdateException.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonValue>
#include <QPainter>

#include <cmath>

namespace Updater {

Information::Information(QObject* parent) : QObject(parent) {}

Information::~Information() = default;

// Applies no rule and leaves the reason as it was passed in.
bool Information::IsInvalid(QString&)
{
    return false;
}

bool Information::IsValid()
{
    QString reason;
    const bool invalid = IsInvalid(reason);
    // Stored on success too, so the reason of an earlier failed check does not linger.
    mInvalidReason = reason;
    return !invalid;
}

QList<PropertyInfo> Information::Properties() const
{
    PropertyInfo isValid;
    isValid.name = QStringLiteral("IsValid");
    isValid.typeName = QStringLiteral("Boolean");
    isValid.computed = true;
    isValid.writable = false;
    // IsValid stores its reason, hence the const_cast: merely reading this property rewrites
    // mInvalidReason in the record.
    isValid.get = [](const Information& record) { return QVariant(const_cast<Information&>(record).IsValid()); };

    PropertyInfo reason;
    reason.name = QStringLiteral("mInvalidReason");
    reason.typeName = QStringLiteral("String");
    // Keeps the entry out of ConvertToJSON; CloneFrom does not look at this flag.
    reason.isPublic = false;
    reason.get = [](const Information& record) { return QVariant(record.mInvalidReason); };
    reason.set = [](Information& record, const QVariant& value) { record.mInvalidReason = value.toString(); };
    return {isValid, reason};
}

// Names match exactly, letter case included. The entry is returned by value because callers pass a
// temporary list, into which a reference would dangle.
PropertyInfo Information::Find(const QList<PropertyInfo>& properties, const QString& name)
{
    for (const PropertyInfo& property : properties) {
        if (property.name == name)
            return property;
    }
    throw tavrin::OutOfBoundsException(QStringLiteral("No such property: ") + name);
}

// Nothing can be built here, so a nested record that ends up in this body makes the clone fail.
InformationPtr Information::CloneRecord() const
{
    throw UpdateException(QStringLiteral("Can't find constructor"), QStringLiteral("Vanu.Information.CloneValue"));
}

QVariant Information::GetByName(const QString& name) const
{
    const PropertyInfo property = Find(Properties(), name);
    if (!property.readable || !property.get)
        throw tavrin::TypeMismatchException(QStringLiteral("The property cannot be read: ") + name);
    return property.get(*this);
}

void Information::SetByName(const QString& name, const QVariant& value)
{
    const PropertyInfo property = Find(Properties(), name);
    if (!property.writable || !property.set)
        throw tavrin::TypeMismatchException(QStringLiteral("The property cannot be written: ") + name);
    // Only the exact text "yes" is taken for true. Any other text goes on to ConvertTo, which
    // accepts no string for a Boolean and throws.
    if (property.typeName == QLatin1String("Boolean") && value.typeId() == QMetaType::QString
        && value.toString() == QLatin1String("yes")) {
        property.set(*this, true);
        return;
    }
    property.set(*this, ConvertTo(value, property.typeName));
}

QVariant Information::ConvertTo(const QVariant& value, const QString& typeName)
{
    // Null becomes the type's empty value: an empty string, false or 0.
    const int type = value.typeId();
    const bool isNull = !value.isValid() || value.isNull();
    const bool isNumber = type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double
                          || type == QMetaType::UInt || type == QMetaType::ULongLong;
    // Always throws; the return type only lets callers write "return mismatch()".
    auto mismatch = [&]() -> QVariant {
        throw tavrin::TypeMismatchException(QStringLiteral("A value of type ") + QString::fromLatin1(value.typeName())
                                            + QStringLiteral(" cannot be a ") + typeName);
    };
    if (typeName == QLatin1String("String")) {
        if (isNull)
            return QString();
        if (type == QMetaType::QString || isNumber || type == QMetaType::Bool)
            return value.toString();
        return mismatch();
    }
    if (typeName == QLatin1String("Boolean")) {
        if (isNull)
            return false;
        if (type == QMetaType::Bool)
            return value;
        return mismatch();
    }
    if (typeName == QLatin1String("Int64") || typeName == QLatin1String("Double")) {
        double number = 0;
        // Null starts out as acceptable and leaves number at 0.
        bool ok = isNull;
        if (isNumber) {
            number = value.toDouble();
            ok = true;
        } else if (type == QMetaType::QString) {
            // The whole text must be a number: " 12 " gives 12, "12x" is a mismatch.
            number = value.toString().trimmed().toDouble(&ok);
        }
        // Text such as "inf" or "nan" parses as a double, so it is refused separately.
        if (!ok || !std::isfinite(number))
            return mismatch();
        if (typeName == QLatin1String("Double"))
            return number;
        // An Int64 passes through a double, which holds every whole number only up to 2^53, about
        // 9.007e15; the limit stays just below that. 3.0 gives 3, while 3.5 is a mismatch.
        if (number != std::trunc(number) || std::fabs(number) > 9.0e15)
            return mismatch();
        return qint64(number);
    }
    // A type name not handled above lets the value through unchecked, and its setter must cope
    // with it.
    return value;
}

// Records, images and maps are copied in depth, null and plain values are returned as they are,
// and any other type throws instead of being shared unnoticed between two records.
QVariant Information::CloneValue(const QVariant& value)
{
    if (value.canConvert<InformationPtr>() && value.typeId() == qMetaTypeId<InformationPtr>()) {
        const InformationPtr record = value.value<InformationPtr>();
        if (!record)
            return value;
        return QVariant::fromValue(record->CloneRecord());
    }
    if (value.typeId() == QMetaType::QImage) {
        const QImage source = value.value<QImage>();
        QImage copy(source.size(), QImage::Format_ARGB32_Premultiplied);
        // Set before painting so that both images use the same scale: 64 pixels at ratio 2 are
        // drawn 32 units wide, which fills the 64 pixels of the copy exactly.
        copy.setDevicePixelRatio(source.devicePixelRatio());
        // A new QImage has undefined pixels, which would show through the transparent parts of the
        // source.
        copy.fill(Qt::transparent);
        QPainter painter(&copy);
        painter.drawImage(0, 0, source);
        painter.end();
        return copy;
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap source = value.toMap();
        QVariantMap copy;
        // Goes through CloneValue again, so nested maps and records are copied as well, and one
        // value that cannot be cloned fails the whole map.
        for (auto it = source.cbegin(); it != source.cend(); ++it)
            copy.insert(it.key(), CloneValue(it.value()));
        return copy;
    }
    if (!value.isValid() || value.isNull())
        return value;
    const int type = value.typeId();
    const bool plain = type == QMetaType::QString || type == QMetaType::Bool || type == QMetaType::Int
                       || type == QMetaType::LongLong || type == QMetaType::Double || type == QMetaType::UInt
                       || type == QMetaType::ULongLong;
    if (!plain)
        throw UpdateException(QStringLiteral("Can't clone property"), QStringLiteral("Vanu.Information.CloneValue"));
    return value;
}

void Information::CloneFrom(const Information& source)
{
    if (FullClassName() != source.FullClassName())
        throw UpdateException(QStringLiteral("Must clone from like types"), QStringLiteral("Vanu.Information.Constructor"));
    const QList<PropertyInfo> properties = Properties();
    // Computed properties are set first and stored ones second, so a stored value has the last
    // word if a computed setter changed it.
    for (const bool computedPass : {true, false}) {
        for (const PropertyInfo& property : properties) {
            if (property.computed != computedPass || !property.readable || !property.writable || property.shared
                || !property.get || !property.set)
                continue;
            try {
                property.set(*this, CloneValue(property.get(source)));
            } catch (const UpdateException& error) {
                // Adds the property's name to the message and keeps the original stack text.
                // Properties set before the failure keep their new values.
                throw UpdateException(error.Message() + QStringLiteral(" (") + property.name + QLatin1Char(')'),
                                    error.Stack());
            }
        }
    }
}

QJsonObject Information::ConvertToJSON() const
{
    QJsonObject json;
    for (const PropertyInfo& property : Properties()) {
        if (property.shared || !property.readable || !property.writable || !property.isPublic || !property.get)
            continue;
        const QString& type = property.typeName;
        // The prefixes accept any width, such as Int32 or UInt8. Records, images and maps are left
        // out.
        if (type == QLatin1String("String") || type == QLatin1String("Boolean") || type == QLatin1String("Double")
            || type.startsWith(QLatin1String("Int")) || type.startsWith(QLatin1String("UInt")))
            json.insert(property.name, QJsonValue::fromVariant(property.get(*this)));
    }
    return json;
}

void JSONToProperties(const QJsonObject& data, Information& target)
{
    // Walks the target's properties, not the data, so unknown members are ignored. A mismatch
    // throws midway, with the earlier properties already set.
    for (const PropertyInfo& property : target.Properties()) {
        if (!property.writable || !property.set)
            continue;
        const auto member = data.constFind(property.name);
        // A missing member leaves the property alone, while a JSON null goes on to ConvertTo and
        // resets a String, Boolean or number.
        if (member == data.constEnd() || member->isObject() || member->isArray())
            continue;
        // The "yes" shortcut of SetByName does not apply here: a Boolean needs a real JSON true or
        // false, or null.
        property.set(target, Information::ConvertTo(member->toVariant(), property.typeName));
    }
}

} // namespace Updater
