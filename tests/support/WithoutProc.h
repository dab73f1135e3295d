#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Runs a piece of a test in a child process in a mount namespace of its own whose /proc is an
// empty folder (as in a container that mounts none); the superuser makes the namespace alone,
// anyone else within a user namespace of their own (where the system allows it).
class WithoutProc {
public:
    // What the piece answered; "" with refusal set to why the machine cannot make such a child
    // ("" when it ran).
    static QByteArray Run(const std::function<QByteArray()>& piece, QString* refusal);
};
