#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The real application, as built beside the stand-ins, for tests that start it.
class RealApp {
public:
    static QString Program();
    // Started off screen as a user starts it: as root, without the right to read and write any
    // file whatever its mode, which no user has (and without which root's runs show nothing of
    // what a user's start meets). It says what it does on its way (the developers' lines).
    static void Start(QProcess& app, const QStringList& arguments,
                      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
    // What it says on its error output until it says wanted or ends; the deadline only guards
    // against a hang.
    static QByteArray SaysUntil(QProcess& app, const QByteArray& wanted, int ms = 30000);
};
