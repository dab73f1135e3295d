/*
 * Starts the built application off screen and gathers what it writes to its error output. Start()
 * also turns on a debug logging category, so those lines can be waited for with SaysUntil().
 */
#include "support/RealApp.h"

#include <QDeadlineTimer>
#include <QDir>

#include <unistd.h>

QString RealApp::Program()
{
    return QDir(QStringLiteral(TAVRIN_STANDIN_DIR)).filePath(QStringLiteral("../tavrin"));
}

void RealApp::Start(QProcess& app, const QStringList& arguments, QProcessEnvironment environment)
{
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tavrin.debug.debug=true"));
    app.setProcessEnvironment(environment);
    // When root runs a program, the kernel grants it what is in the inheritable or the bounding
    // set, so the two file capabilities have to be missing from both.
    if (::geteuid() == 0)
        app.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--inh-caps=-all"),
                                                         QStringLiteral("--bounding-set=-dac_override,-dac_read_search"), Program()}
                                                 + arguments);
    else
        app.start(Program(), arguments);
}

QByteArray RealApp::SaysUntil(QProcess& app, const QByteArray& wanted, int ms)
{
    QByteArray said;
    const QDeadlineTimer deadline(ms);
    // Searches all the text so far, not just the newest piece, so a wanted text split over two
    // reads is still found.
    while (!said.contains(wanted) && !deadline.hasExpired() && app.state() != QProcess::NotRunning) {
        app.waitForReadyRead(100);
        said += app.readAllStandardError();
    }
    // Picks up what came in after the last read. The result may lack wanted, when the program
    // ended or time ran out, so a caller has to look.
    return said + app.readAllStandardError();
}
