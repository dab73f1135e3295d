#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tavrin::platform {

// Custom folder icons. On Linux through `gio set PATH metadata::custom-icon URI` (an argument
// list, run in the background with its output kept from the terminal) when gio is installed and
// the desktop keeps custom icons, else nothing. Whether it keeps them is asked once per process
// (`gio info --query-writable`: the "metadata" namespace must be writable); commands given
// meanwhile wait for the answer. Tests install a recorder and no command runs.
class FolderIcon {
public:
    // Sets the picture of that name as the folder's custom icon.
    static void SetCustomIcon(const QString& folderPath, const QString& pictureName);
    // Removes the folder's custom icon.
    static void RemoveCustomIcon(const QString& folderPath);

    // Finds the file of a picture name; returns an empty text when there is none. The default
    // looks in the compiled-in pictures and copies the picture to a cache file, as gio needs one.
    using PictureResolver = std::function<QString(const QString& pictureName)>;
    static void SetPictureResolver(PictureResolver resolver);

    struct Call {
        QString folderPath;
        QString pictureName; // empty for a removal
        bool operator==(const Call&) const = default;
    };
    // While a recorder is set, calls are appended to it instead of running; nullptr restores.
    static void SetRecorderForTests(QList<Call>* recorder);
    // Whether this desktop keeps custom icons; none until the answer is in.
    static std::optional<bool> CustomIconsKept();

    // Tests only: ask again whether custom icons are kept.
    static void ForgetSupportForTests();
};

} // namespace tavrin::platform
