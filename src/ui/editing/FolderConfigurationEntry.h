#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace tavrin {

// The folder configuration entry: the dictionary, under the daemon's folder keys, in which the
// add and edit folder windows hand one folder's settings to the configuration client. This class
// holds the rules that turn what the folder panes show into the entry and back, without windows.
//
// Popup rows are numbered as the panes show them: folder type 0 Send & Receive, 1 Send Only,
// 2 Receive Only; pull order 0 Random ... 5 Newest First; versioning 0 None, 1 Simple,
// 2 Trash Can, 3 External.
class FolderConfigurationEntry {
public:
    // What the folder windows' panes show, as far as the entry needs it.
    struct PaneValues {
        QString path;
        QString name;
        // The own name of the folder chosen last; the label when the name is empty.
        QString actualFolderName;
        int folderTypeRow = 0;
        int pullOrderRow = 0;
        QString minDiskFreeText = QStringLiteral("1");
        // The unit row's own text: "%", "kB", "MB", "GB" or "TB".
        QString minDiskFreeUnit = QStringLiteral("%");
        QString rescanIntervalText = QStringLiteral("60");
        bool paused = false;
        int versioningRow = 0;
        QString keepText;
        QString cleanOutText;
        QString commandText;
        // The devices to share with, in order; empty IDs are never written.
        QStringList deviceIDs;
    };

    // How the edit window's entry differs from a new one.
    enum class Versioning {
        // None writes nothing (a new entry then has no versioning).
        NoneWritesNothing,
        // None removes the entry's versioning.
        NoneRemovesVersioning,
        // The user left the pane as it was loaded: the entry's versioning stays as it is, a type
        // the pane has no row for (staggered) and its parameters included.
        Untouched,
    };

    // What is wrong with a number or text of the panes, for the daemon.
    enum class FieldProblem { None, NotWholeNumber, Negative, OverPercent, TooLarge, Empty };
    // Minimum Disk Free: a text that is no number passes (it falls back to 1); a number must be
    // from 0, at most 100 for "%", and fit 64 bits.
    static FieldProblem CheckMinDiskFree(const QString& text, const QString& unit);
    // Rescan Interval: a text that is no number passes (it falls back to 60); a number must be
    // from 0 and fit 64 bits.
    static FieldProblem CheckRescanInterval(const QString& text);
    // Keep and Clean Out Days: a whole number from 0 that fits 64 bits.
    static FieldProblem CheckVersioningNumber(const QString& text);
    // The external versioning command: anything but blanks.
    static FieldProblem CheckCommand(const QString& text);

    // Writes "path", "label", "type", "order", "minDiskFree", "rescanIntervalS", "paused",
    // "versioning" and "devices" into the entry; "id" and every other key are left as they are.
    // A popup row outside the known rows leaves its key as it was, and so does an empty device
    // list. A device already listed in the entry keeps its element (its introducer with it); a
    // new one gets an element holding only "deviceID".
    static void Write(QVariantMap& entry, const PaneValues& values, Versioning versioning);

    // The entry as the panes show it (the edit window's read-back), starting from the given
    // values: a key that is missing, or a value the panes have no row for, keeps the start value
    // where the window leaves the control as laid out. A value of the wrong kind raises
    // TypeMismatchException. deviceIDs lists the entry's shared-with devices.
    static PaneValues Read(const QVariantMap& entry, const PaneValues& start);
    // The same from the panes as they open.
    static PaneValues Read(const QVariantMap& entry);

    // A text that is wholly a decimal number (optional sign and point; blanks around it are
    // ignored) becomes that number, a whole number when it has no fraction; any other text the
    // whole number given.
    static QVariant NumberOrDefault(const QString& text, qint64 fallback);
    static bool IsNumericText(const QString& text);

    // The daemon's values of the popup rows; empty for a row outside the table.
    static QString FolderTypeForRow(int row);
    static QString PullOrderForRow(int row);
    static QString VersioningTypeForRow(int row);
    // The rows of daemon values, letter case ignored. Folder type: "sendonly"/"readonly" 1,
    // "receiveonly"/"writeonly" 2, anything else 0. Pull order and versioning type: -1 for a
    // value without a row. Unit: "%" 0, "kB" 1 ... "TB" 4, anything else 0.
    static int RowForFolderType(const QString& type);
    static int RowForPullOrder(const QString& order);
    static int RowForVersioningType(const QString& type);
    static int RowForUnit(const QString& unit);
    // The unit texts in row order.
    static QStringList Units();
    // The parameter key of a versioning row ("keep", "cleanoutDays", "command"); empty for None.
    static QString VersioningParamForRow(int row);
};

} // namespace tavrin
