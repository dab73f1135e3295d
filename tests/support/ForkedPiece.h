#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Runs a piece of a test in a child process forked from the test: first what sets the child up (a
// namespace of its own, another account), then the piece, whose answer comes back. The set-up
// gives "" when done, else why the piece cannot run so here; it may end the process it runs in
// (a parent left waiting for a child of its own that goes on).
class ForkedPiece {
public:
    // What the piece answered; "" with refusal set to why when it did not run ("" when it ran).
    static QByteArray Run(const std::function<QByteArray()>& setUp, const std::function<QByteArray()>& piece, QString* refusal);
};
