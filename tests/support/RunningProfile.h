#pragma once

#include "support/InstanceSession.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A profile in a session of its own, with the test program running as its instance
// (InstanceStarts::RunAsInstance): a process of ours other than the test. Whatever runs there when
// it goes (the real application's keeper and daemon, when a start ran) is ended with it.
struct RunningProfile : InstanceSession {
    QTemporaryDir data{QStringLiteral("/tmp/td-XXXXXX")};
    QString library;
    QString claim;
    QProcess first;

    RunningProfile();
    ~RunningProfile();

    // Starts the test program (or a copy of it) as the profile's running instance; false when it
    // does not come up.
    bool Start(const QString& copy = {});
};
