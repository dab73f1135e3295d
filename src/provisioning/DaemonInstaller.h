#pragma once

#include <QString>

#include <functional>

namespace tavrin {

// Puts the sync daemon in place for the current user: the daemon program, its log rotator and
// "api.json" in the daemon's home folder "com.tavrin.tavrind" (application support), and the two
// launch agents. An installed program is replaced only by one that reports a higher version, or
// when it reports none (damaged).
// I/O failures become trace lines; the next start tries again.
class DaemonInstaller {
public:
    virtual ~DaemonInstaller() = default;

    // Places "api.json" in the folder when it is missing: the testing variant for a development
    // build (stage code 0), else the release variant.
    virtual void CopyApiJson(const QString& folder);
    // Installs or upgrades the daemon program and loads its launch agent.
    virtual void CopyDaemon();
    // Replaces bin/log-rotate with the bundled script.
    virtual void CopyLogRotator();
    // Writes "com.tavrin.log-rotate.plist" anew and loads it.
    virtual void CreateLogRotatorPlistFile();
    // The version the program reports for "-version" ("2.14.7"), or "" when it reports none.
    virtual QString GetVersion(const QString& path);
    // Whether candidate is a higher three-part version than reference.
    virtual bool IsNewerVersion(const QString& candidate, const QString& reference);

    QString DaemonSourcePath() const;
    QString DaemonTargetPath() const;

    // Whether the installed program may be run, as platform::CheckedProgram judges it (no link and
    // nothing others could change from the home folder down to it). When not, the start-up's
    // problems say which item is wrong (and that nothing runs).
    static bool MayRunProgram();

    // What CopyDaemon puts in place and is missing now, the first of the daemon's home folder, its
    // program and its launch agent's list (the Library removed, or restored from a copy without
    // them): its path, "" when all are there.
    static QString Missing();

    // Has install put in place what Missing names, but never while the profile's base is gone
    // (the home moved away: nothing is made, the user puts it back), nor where a start would
    // refuse the profile (OwnFolders::ProfileRefusal: the user is told so, from the event loop,
    // in the start's words). When the daemon's
    // configuration is missing too, the daemon makes a new one with no folders: the user is told
    // once, from the event loop. Whether it installed.
    static bool InstallWhatIsMissing(const std::function<void()>& install);

    // The daemon's home folder (not created here).
    static QString SupportFolderPath();
    static QString BinFolderPath();

    // The build stage code that chooses the "api.json" variant; tests may change it.
    static int StageCode();
    static void SetStageCodeForTests(int stageCode);
};

} // namespace tavrin
