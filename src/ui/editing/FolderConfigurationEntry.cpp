/*
 * Translates between the folder panes' rows and texts and the dictionary entry that describes a
 * folder. Read starts from given pane values and overlays what the entry holds, while Write puts
 * pane values into an existing entry and leaves unrelated keys alone. Both rely on the same row
 * tables, so a table's order is part of the contract with the panes. The Check methods report
 * problems without changing anything, and Write does not call them, so a caller has to check
 * first. No state is kept between calls.
 */
#include "ui/editing/FolderConfigurationEntry.h"

#include "common/TypeMismatchException.h"
#include "common/Validators.h"

#include <QRegularExpression>
#include <QVariantList>

#include <cmath>

namespace tavrin {

namespace {

// The position in each table is the popup row, and the text is what Write puts into the entry.
// Reordering a table would therefore change the meaning of the panes' rows.
const char* const kFolderTypes[] = {"sendreceive", "sendonly", "receiveonly"};
const char* const kPullOrders[] = {"random", "alphabetic", "smallestFirst", "largestFirst", "oldestFirst", "newestFirst"};
// This table and the next are read with the same row and must stay in step: row 2 gives "trashcan"
// here and "cleanoutDays" there. Row 0 is None and has neither a type nor a parameter.
const char* const kVersioningTypes[] = {"", "simple", "trashcan", "external"};
const char* const kVersioningParams[] = {"", "keep", "cleanoutDays", "command"};

// N is deduced from the array, so the bounds check follows the table's size. Row 3 of
// kFolderTypes, which has three entries, gives an empty text, and Write takes that as a sign to
// leave the key alone.
template <std::size_t N>
QString Entry(const char* const (&table)[N], int row)
{
    return row >= 0 && row < int(N) ? QString::fromLatin1(table[row]) : QString();
}

template <std::size_t N>
int RowOf(const char* const (&table)[N], const QString& value)
{
    for (int row = 0; row < int(N); ++row) {
        if (value.compare(QLatin1String(table[row]), Qt::CaseInsensitive) == 0)
            return row;
    }
    return -1;
}

// The kinds that Text and Whole must refuse by themselves, because a QVariant conversion of a
// container can yield an empty or partial value instead of an error.
bool IsContainer(const QVariant& value)
{
    const int type = value.typeId();
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantList || type == QMetaType::QVariantHash
           || type == QMetaType::QStringList;
}

// A text value; missing or null gives the fallback.
QString Text(const QVariantMap& dict, const QString& key, const QString& fallback)
{
    const auto it = dict.constFind(key);
    if (it == dict.constEnd() || it->isNull())
        return fallback;
    if (IsContainer(*it))
        throw TypeMismatchException(QStringLiteral("The folder entry's \"%1\" is not a text").arg(key));
    return it->toString();
}

// Goes through double so that fractions and numeric texts are accepted, then rounds: 12.4 gives
// 12, 1.5 gives 2 and the text "60" gives 60. A bool is refused explicitly because QVariant would
// turn true into 1.
qint64 Whole(const QVariantMap& dict, const QString& key, qint64 fallback)
{
    const auto it = dict.constFind(key);
    if (it == dict.constEnd() || it->isNull())
        return fallback;
    bool ok = false;
    const double number = it->toDouble(&ok);
    if (!ok || IsContainer(*it) || it->typeId() == QMetaType::Bool)
        throw TypeMismatchException(QStringLiteral("The folder entry's \"%1\" is not a number").arg(key));
    return qRound64(number);
}

// A missing or null value gives an empty map, so callers can go on to look up keys in the result
// without a check of their own.
QVariantMap Map(const QVariantMap& dict, const QString& key)
{
    const QVariant value = dict.value(key);
    if (value.isNull())
        return {};
    if (value.typeId() != QMetaType::QVariantMap)
        throw TypeMismatchException(QStringLiteral("The folder entry's \"%1\" is not a dictionary").arg(key));
    return value.toMap();
}

QVariantList MapList(const QVariantMap& dict, const QString& key)
{
    const QVariant value = dict.value(key);
    if (value.isNull())
        return {};
    if (value.typeId() != QMetaType::QVariantList)
        throw TypeMismatchException(QStringLiteral("The folder entry's \"%1\" is not a list").arg(key));
    const QVariantList list = value.toList();
    // Each element is checked here so that callers can use toMap() on it without losing a
    // malformed element silently.
    for (const QVariant& element : list) {
        if (element.typeId() != QMetaType::QVariantMap)
            throw TypeMismatchException(QStringLiteral("The folder entry's \"%1\" holds an element that is not a dictionary").arg(key));
    }
    return list;
}

// Builds the new device list in the order of deviceIDs; a device in the entry that is not asked
// for is left out. With A and B in the entry and B, C, B asked for, the result is B's existing
// element followed by a new one for C.
QVariantList DeviceElements(const QVariantMap& entry, const QStringList& deviceIDs)
{
    const QVariantList existing = MapList(entry, QStringLiteral("devices"));
    QVariantList elements;
    QStringList written;
    for (const QString& id : deviceIDs) {
        // Duplicates are recognised by DeviceIDKey and not by the raw text, while a new element
        // keeps the ID as it was given.
        const QString key = DeviceIDKey(id);
        if (id.isEmpty() || written.contains(key))
            continue;
        written << key;
        QVariantMap element{{QStringLiteral("deviceID"), id}};
        for (const QVariant& known : existing) {
            if (SameDeviceID(Text(known.toMap(), QStringLiteral("deviceID"), QString()), id)) {
                element = known.toMap();
                break;
            }
        }
        elements.append(element);
    }
    return elements;
}

// Expects row 1, 2 or 3, which Write ensures; any row other than 1 or 2 would take commandText.
// Changing keep from 5 to 10 under "simple" replaces that one parameter, whereas switching from
// "simple" to "trashcan" starts with empty params, so the old keep is not carried over.
QVariantMap VersioningElement(const QVariantMap& entry, const FolderConfigurationEntry::PaneValues& values)
{
    const QString type = FolderConfigurationEntry::VersioningTypeForRow(values.versioningRow);
    const QString param = FolderConfigurationEntry::VersioningParamForRow(values.versioningRow);
    const QString text = values.versioningRow == 1   ? values.keepText
                         : values.versioningRow == 2 ? values.cleanOutText
                                                     : values.commandText;
    // The same type keeps what the window does not show of it (other parameters set elsewhere).
    QVariantMap versioning;
    QVariantMap params;
    const QVariantMap before = Map(entry, QStringLiteral("versioning"));
    if (Text(before, QStringLiteral("type"), QString()).compare(type, Qt::CaseInsensitive) == 0) {
        versioning = before;
        params = Map(before, QStringLiteral("params"));
    }
    versioning.insert(QStringLiteral("type"), type);
    params.insert(param, text);
    versioning.insert(QStringLiteral("params"), params);
    return versioning;
}

} // namespace

bool FolderConfigurationEntry::IsNumericText(const QString& text)
{
    // Digits may be missing on one side of the point but not on both: "5.", ".5" and "-1" match,
    // while ".", "1e3", "1,5" and an empty text do not.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    return number.match(text.trimmed()).hasMatch();
}

// "10" becomes the whole number 10, "1.5" the double 1.5 and "abc" the fallback. A whole number
// too large for 64 bits fails toLongLong and also ends up as a double.
QVariant FolderConfigurationEntry::NumberOrDefault(const QString& text, qint64 fallback)
{
    if (!IsNumericText(text))
        return QVariant(fallback);
    // A whole number stays exact; a double holds only 53 bits.
    bool whole = false;
    const qint64 number = text.trimmed().toLongLong(&whole);
    if (whole)
        return QVariant(number);
    return QVariant(text.trimmed().toDouble());
}

namespace {
// A number the folder record holds as a 64-bit whole number once rounded.
FolderConfigurationEntry::FieldProblem CheckAmount(double value)
{
    // The sign is tested before rounding, so -0.4 is Negative although it would round to zero.
    if (value < 0)
        return FolderConfigurationEntry::FieldProblem::Negative;
    // 2^63 is the first double beyond the range.
    if (std::round(value) >= 9223372036854775808.0)
        return FolderConfigurationEntry::FieldProblem::TooLarge;
    return FolderConfigurationEntry::FieldProblem::None;
}
} // namespace

FolderConfigurationEntry::FieldProblem FolderConfigurationEntry::CheckMinDiskFree(const QString& text,
                                                                                   const QString& unit)
{
    // Such a text is no problem here because NumberOrDefault replaces it with the fallback when
    // Write runs.
    if (!IsNumericText(text))
        return FieldProblem::None;
    const double value = text.trimmed().toDouble();
    const FieldProblem problem = CheckAmount(value);
    // The limit applies to the rounded value: 100.4 counts as 100 and passes, 100.5 counts as 101
    // and is OverPercent. A Negative or TooLarge result is returned first, whatever the unit.
    if (problem == FieldProblem::None && unit == QLatin1String("%") && std::round(value) > 100)
        return FieldProblem::OverPercent;
    return problem;
}

FolderConfigurationEntry::FieldProblem FolderConfigurationEntry::CheckRescanInterval(const QString& text)
{
    if (!IsNumericText(text))
        return FieldProblem::None;
    return CheckAmount(text.trimmed().toDouble());
}

FolderConfigurationEntry::FieldProblem FolderConfigurationEntry::CheckVersioningNumber(const QString& text)
{
    // A text accepted as an integer is checked only for its sign. A refused one is TooLarge when
    // it consists of digits alone and NotWholeNumber otherwise.
    if (!IsStringIntegerValue(text)) {
        // Digits beyond the 64-bit range are a whole number all the same, only too large.
        static const QRegularExpression digits(QStringLiteral("^\\d+$"));
        return digits.match(text).hasMatch() ? FieldProblem::TooLarge : FieldProblem::NotWholeNumber;
    }
    return text.toLongLong() < 0 ? FieldProblem::Negative : FieldProblem::None;
}

FolderConfigurationEntry::FieldProblem FolderConfigurationEntry::CheckCommand(const QString& text)
{
    return text.trimmed().isEmpty() ? FieldProblem::Empty : FieldProblem::None;
}

QString FolderConfigurationEntry::FolderTypeForRow(int row)
{
    return Entry(kFolderTypes, row);
}

QString FolderConfigurationEntry::PullOrderForRow(int row)
{
    return Entry(kPullOrders, row);
}

QString FolderConfigurationEntry::VersioningTypeForRow(int row)
{
    return Entry(kVersioningTypes, row);
}

QString FolderConfigurationEntry::VersioningParamForRow(int row)
{
    return Entry(kVersioningParams, row);
}

// RowOf does not fit here, since rows 1 and 2 each answer to two names and an unknown type must
// give row 0 instead of -1. A value read as "readonly" becomes row 1 and is written back as
// "sendonly".
int FolderConfigurationEntry::RowForFolderType(const QString& type)
{
    if (type.compare(QLatin1String("sendonly"), Qt::CaseInsensitive) == 0
        || type.compare(QLatin1String("readonly"), Qt::CaseInsensitive) == 0)
        return 1;
    if (type.compare(QLatin1String("receiveonly"), Qt::CaseInsensitive) == 0
        || type.compare(QLatin1String("writeonly"), Qt::CaseInsensitive) == 0)
        return 2;
    return 0;
}

int FolderConfigurationEntry::RowForPullOrder(const QString& order)
{
    return RowOf(kPullOrders, order);
}

// Row 0 of the table is itself an empty text, so RowOf would return 0 for an empty type.
int FolderConfigurationEntry::RowForVersioningType(const QString& type)
{
    // The empty type names no row.
    return type.isEmpty() ? -1 : RowOf(kVersioningTypes, type);
}

QStringList FolderConfigurationEntry::Units()
{
    return {QStringLiteral("%"), QStringLiteral("kB"), QStringLiteral("MB"), QStringLiteral("GB"), QStringLiteral("TB")};
}

int FolderConfigurationEntry::RowForUnit(const QString& unit)
{
    const QStringList units = Units();
    for (int row = 0; row < units.size(); ++row) {
        if (units[row].compare(unit, Qt::CaseInsensitive) == 0)
            return row;
    }
    return 0;
}

void FolderConfigurationEntry::Write(QVariantMap& entry, const PaneValues& values, Versioning versioning)
{
    entry.insert(QStringLiteral("path"), values.path);
    entry.insert(QStringLiteral("label"), values.name.isEmpty() ? values.actualFolderName : values.name);

    const QString type = FolderTypeForRow(values.folderTypeRow);
    if (!type.isEmpty())
        entry.insert(QStringLiteral("type"), type);
    const QString order = PullOrderForRow(values.pullOrderRow);
    if (!order.isEmpty())
        entry.insert(QStringLiteral("order"), order);
    // The whole minDiskFree dictionary is replaced, so it holds just these two keys afterwards.
    entry.insert(QStringLiteral("minDiskFree"), QVariantMap{{QStringLiteral("value"), NumberOrDefault(values.minDiskFreeText, 1)},
                                                            {QStringLiteral("unit"), values.minDiskFreeUnit}});
    entry.insert(QStringLiteral("rescanIntervalS"), NumberOrDefault(values.rescanIntervalText, 60));
    entry.insert(QStringLiteral("paused"), values.paused);

    if (versioning != Versioning::Untouched) {
        // The test on the row comes first, so a row outside 0 to 3 leaves the versioning alone in
        // every mode.
        if (values.versioningRow >= 1 && values.versioningRow <= 3)
            entry.insert(QStringLiteral("versioning"), VersioningElement(entry, values));
        else if (values.versioningRow == 0 && versioning == Versioning::NoneRemovesVersioning)
            entry.remove(QStringLiteral("versioning"));
    }

    // The elements are built from the entry's present "devices" before that key is overwritten,
    // which is how known devices keep their other keys.
    const QVariantList devices = DeviceElements(entry, values.deviceIDs);
    if (!devices.isEmpty())
        entry.insert(QStringLiteral("devices"), devices);
}

FolderConfigurationEntry::PaneValues FolderConfigurationEntry::Read(const QVariantMap& entry)
{
    return Read(entry, PaneValues());
}

FolderConfigurationEntry::PaneValues FolderConfigurationEntry::Read(const QVariantMap& entry, const PaneValues& start)
{
    PaneValues values = start;
    // Name and path do not fall back to the start values: a missing key makes them empty.
    values.name = Text(entry, QStringLiteral("label"), QString());
    values.path = Text(entry, QStringLiteral("path"), QString());

    if (entry.contains(QStringLiteral("type")))
        values.folderTypeRow = RowForFolderType(Text(entry, QStringLiteral("type"), QString()));
    const int orderRow = RowForPullOrder(Text(entry, QStringLiteral("order"), QString()));
    if (orderRow >= 0)
        values.pullOrderRow = orderRow;
    if (entry.contains(QStringLiteral("minDiskFree"))) {
        const QVariantMap minDiskFree = Map(entry, QStringLiteral("minDiskFree"));
        // The pane gets a rounded whole number, so a stored 1.5 is shown as 2, and a dictionary
        // without "value" shows 1.
        values.minDiskFreeText = QString::number(Whole(minDiskFree, QStringLiteral("value"), 1));
        // Going through the row turns any letter case into the pane's own spelling: "gb" gives row
        // 3 and so "GB".
        values.minDiskFreeUnit = Units().at(RowForUnit(Text(minDiskFree, QStringLiteral("unit"), QString())));
    }
    // There is no test for the key here, so an entry without it shows 60 whatever the start value
    // was.
    values.rescanIntervalText = QString::number(Whole(entry, QStringLiteral("rescanIntervalS"), 60));
    if (entry.contains(QStringLiteral("paused"))) {
        const QVariant paused = entry.value(QStringLiteral("paused"));
        // A null is refused too, since its type is not Bool; only a missing key keeps the start
        // value.
        if (paused.typeId() != QMetaType::Bool)
            throw TypeMismatchException(QStringLiteral("The folder entry's \"paused\" is not true or false"));
        values.paused = paused.toBool();
    }

    if (!entry.contains(QStringLiteral("versioning"))) {
        values.versioningRow = 0;
    } else {
        const QVariantMap versioning = Map(entry, QStringLiteral("versioning"));
        const int row = RowForVersioningType(Text(versioning, QStringLiteral("type"), QString()));
        // An unknown type such as "staggered" gives -1 and leaves the start row in place.
        // EditFolderWindow then finds the pane unchanged on saving and passes Untouched, which
        // preserves that type.
        if (row > 0) {
            values.versioningRow = row;
            const QVariantMap params = Map(versioning, QStringLiteral("params"));
            const QString key = VersioningParamForRow(row);
            // Just the parameter belonging to the found row is read; the other two texts keep
            // their start values.
            if (params.contains(key)) {
                const QString text = Text(params, key, QString());
                (row == 1 ? values.keepText : row == 2 ? values.cleanOutText : values.commandText) = text;
            }
        }
    }

    // Cleared first so that the start's devices do not mix with the entry's. An element without
    // "deviceID" adds an empty ID, which DeviceElements skips when writing.
    values.deviceIDs.clear();
    for (const QVariant& device : MapList(entry, QStringLiteral("devices")))
        values.deviceIDs << Text(device.toMap(), QStringLiteral("deviceID"), QString());
    return values;
}

} // namespace tavrin
