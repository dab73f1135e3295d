#pragma once

#include "support/OwnRuntime.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

// A launch agent of the test's profile (a TestHome), as the application makes its own: its list in
// the profile's LaunchAgents folder, its program run with "-home" and the agent's home (the folder
// of its label in Application Support, made), its outputs beside the test's files; and where the
// loader keeps its keeper's record and lock, as found when the agent was made.
class TestAgent {
public:
    // What a list says.
    struct List {
        QString label;
        QStringList programArguments;  // the program first
        QString out;                   // StandardOutPath; "" for none
        QString err;                   // StandardErrorPath; "" for none
        bool keepAlive = true;         // else a calendar job, which nothing here runs
        QList<QPair<QString, QString>> environment;
    };
    // The list's text, every value escaped as a property list wants it.
    static QByteArray Text(const List& list);

    struct Options {
        QString label = QStringLiteral("com.example.kept");
        // The program it runs; "" for a script beside the test's files that says "started" each
        // time it starts and then stays.
        QString program;
        // The program's arguments after "-home" and the agent's home.
        QStringList arguments;
        // Its keeper's folder in a row of private folders of its own (OwnRuntime).
        bool ownRuntime = true;
        // The variables its list sets for the program.
        QList<QPair<QString, QString>> environment;
        // Its list written in the profile's LaunchAgents folder; else only its text is made.
        bool writeList = true;
    };
    // home: where its outputs and its default program go.
    explicit TestAgent(const QString& home);
    TestAgent(const QString& home, const Options& options);

    // Each start of the default program, as it says it in its output.
    int Starts() const;
    // The start of the names of the keeper's new records.
    QByteArray NewRecords() const;
    // Declared first: the row is in place before the keeper's folder is found.
    std::unique_ptr<OwnRuntime> runtime;  // when it has a row of its own
    QString label;
    QString support;  // the agent's home, after "-home"
    QString program;
    QString out;
    QString err;
    QString plist;
    QByteArray text;  // what the list says, as written
    // The keeper's folder, record and lock, as the loader found them when the agent was made.
    QString folder;
    QString pidFile;
    QString lockFile;
};
