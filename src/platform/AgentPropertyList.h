#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace tavrin::platform {

// A launch agent's property list as the own loader reads it: from a descriptor the check opened,
// never by its path again. One in our Library is read through the folders the check of the way
// down opened and must be ours alone (no link, a regular file only we can change); one elsewhere
// must be a regular file of ours or the system's that only its owner can change.
class AgentPropertyList {
public:
    // What the loader takes from a list: all that decides what runs and how.
    struct Agent {
        QString label;
        // The program first (a Program key names it), then its arguments.
        QStringList programArguments;
        QList<QPair<QString, QString>> environment;
        QString standardOutPath;
        QString standardErrorPath;
        QString workingDirectory;
        bool keepAlive = false;
        bool runAtLoad = false;
        bool operator==(const Agent&) const = default;
    };

    // The list's text into spec: false when it is no list of an agent (no label, no program).
    static bool Parse(const QByteArray& text, Agent& spec);

    // Reads the list at path; false, with why (when given) saying why not. A file unchanged since
    // it was last read is not parsed again.
    static bool Read(const QString& path, Agent& spec, QString* why = nullptr);

    // Reads the application's own agent at path, in our Library. ownText gives the list as the
    // application writes it. A file there that would run anything but what that text runs (another
    // program, other arguments, environment or outputs), that cannot be read, or that another user
    // could have placed or changed, is written again with that text first, through the folder the
    // check opened; rewritten then says why. A missing file stays missing. False, with why, when
    // no agent of ours can be had: nothing is to be run then.
    static bool ReadOwn(const QString& path, const std::function<QByteArray()>& ownText, Agent& spec, QString* why,
                        QString* rewritten);
};

} // namespace tavrin::platform
