#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace Updater {

class Information;
using InformationPtr = std::shared_ptr<Information>;

// One field of a feed record, as the generic operations (validity, clone, export, import, access
// by name) see it. Type names: "String", "Boolean", "Int64", "Double", "Dictionary" (a
// QVariantMap), "Picture" (a QImage), "Information" (an InformationPtr), "JSONItem", "Object".
struct PropertyInfo {
    QString name;
    QString typeName;
    bool computed = false;
    bool readable = true;
    bool writable = true;
    bool shared = false;
    bool isPublic = true;
    std::function<QVariant(const Information&)> get;
    std::function<void(Information&, const QVariant&)> set;
};

// The base of the update feed's records. A record describes its own fields (Properties) and the
// generic operations work over that description rather than over hand-written field lists.
class Information : public QObject {
    Q_OBJECT
public:
    explicit Information(QObject* parent = nullptr);
    ~Information() override;

    // Runs the validity check and keeps its reason.
    bool IsValid();
    // The reason of the last check; "" before any and after a valid one.
    QString InvalidReason() const { return mInvalidReason; }
    // The record's public, non-shared, readable and writable texts, numbers and Booleans.
    virtual QJsonObject ConvertToJSON() const;

    virtual QString FullClassName() const { return QStringLiteral("Vanu.Information"); }
    // Inherited fields first, then the class's own in name order (letter case ignored).
    virtual QList<PropertyInfo> Properties() const;
    // A deep copy made through the class's clone constructor. Throws Updater::UpdateException "Can't
    // find constructor" for a class without one.
    virtual InformationPtr CloneRecord() const;

    // Reads and writes any field by name (the value converted to the field's type). An unknown
    // name throws tavrin::OutOfBoundsException; a field that cannot be read or written, or a
    // value of another kind, tavrin::TypeMismatchException.
    QVariant GetByName(const QString& name) const;
    void SetByName(const QString& name, const QVariant& value);

    // The copy rule for one field value: records through their clone constructor, pictures
    // redrawn, dictionaries key by key, nil as nil; any other object or an array throws
    // Updater::UpdateException "Can't clone property".
    static QVariant CloneValue(const QVariant& value);
    // A value converted to a field type; throws tavrin::TypeMismatchException when it cannot be.
    static QVariant ConvertTo(const QVariant& value, const QString& typeName);

protected:
    // The clone constructor's work: this record becomes a deep copy of source, which must be of
    // exactly the same class ("Must clone from like types").
    void CloneFrom(const Information& source);
    // True when the record is invalid, with the reason set. Records without rules are valid.
    virtual bool IsInvalid(QString& reason);
    static PropertyInfo Find(const QList<PropertyInfo>& properties, const QString& name);

private:
    QString mInvalidReason;
};

// Assigns the data's members to the target's same-named writable fields; members holding an
// object or an array are skipped, members without a field ignored.
void JSONToProperties(const QJsonObject& data, Information& target);

} // namespace Updater

Q_DECLARE_METATYPE(Updater::InformationPtr)
