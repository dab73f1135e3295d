#pragma once

#include <QString>

namespace tavrin::platform {

// The pid file of a launch agent run by the own loader: which process runs it and, under a keeper,
// which program the keeper runs. Written by the loader and by the keeper, read by the loader.
// Paths may hold any character, line ends included: the record is a JSON object, so no path can
// break it.
class AgentPidFile {
public:
    struct Record {
        // The started process (the keeper, for an agent under one) and its program.
        qint64 pid = 0;
        QString program;
        // Under a keeper: the kept program's pid (0 while the keeper waits) and path.
        qint64 programPid = 0;
        QString programPath;
        // A keeper's: the descriptor by which it holds its lock (-1: not said).
        int lockDescriptor = -1;
        // Without a keeper: when the process started (clock ticks after boot, as the system
        // lists it), which tells it from a later process of the same number; 0 when not known.
        qint64 started = 0;

        bool operator==(const Record&) const = default;
    };

    // The variable in which the loader names the agent's own environment variables (one a line)
    // to the keeper it starts, so that a running keeper can be compared with its agent. The
    // keeper does not hand it on to its program.
    static constexpr char kAgentVariables[] = "TAVRIN_AGENT_VARIABLES";

    // The record in the file; an empty one when the file is missing or unreadable. (Keepers of
    // earlier versions, which wrote one value a line, kept their files in the profile.)
    static Record Read(const QString& path);
    // Writes the record whole or not at all, 0600; false with the reason in error.
    static bool Write(const QString& path, const Record& record, QString* error);
    // The same two by name in an opened folder (folderPath only names it): a link at the name is
    // not followed, and the folder's path is not looked up again.
    static Record ReadIn(int folder, const QString& folderPath, const QString& name);
    static bool WriteIn(int folder, const QString& folderPath, const QString& name, const Record& record, QString* error);
};

} // namespace tavrin::platform
