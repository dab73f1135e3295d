// The stand-in sync daemon: speaks the daemon's REST interface on 127.0.0.1 for tests and the demo.

#include "DaemonModel.h"
#include "DaemonServer.h"
#include "EventRate.h"
#include "Simulator.h"
#include "Version.h"
#include "WorkerMonitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

struct Arguments {
    bool version = false;
    bool testControl = false;
    bool simulate = false;
    bool worker = false;
    int eventRate = -1; // -1: not given
    int eventBuffer = -1; // -1: not given
    int startDelayMs = -1; // -1: not given
    QString home;
    quint16 port = 0;
    QString error;
};

Arguments parseArguments(const QStringList& args)
{
    Arguments out;
    for (int i = 1; i < args.size(); ++i) {
        QString arg = args.at(i);
        QString value;
        const int eq = arg.indexOf(QLatin1Char('='));
        if (arg.startsWith(QLatin1Char('-')) && eq > 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
        }
        // Accept both one and two leading dashes, as the daemon does.
        const QString name = arg.startsWith(QLatin1String("--")) ? arg.mid(2) : arg.mid(1);
        auto takeValue = [&]() -> QString {
            if (!value.isEmpty())
                return value;
            if (i + 1 < args.size())
                return args.at(++i);
            out.error = QStringLiteral("option %1 needs a value").arg(arg);
            return {};
        };
        if (name == QLatin1String("version"))
            out.version = true;
        else if (name == QLatin1String("home"))
            out.home = takeValue();
        else if (name == QLatin1String("port")) {
            bool ok = false;
            const uint port = takeValue().toUInt(&ok);
            if (!ok || port > 65535)
                out.error = QStringLiteral("invalid port");
            out.port = static_cast<quint16>(port);
        } else if (name == QLatin1String("test-control"))
            out.testControl = true;
        else if (name == QLatin1String("simulate"))
            out.simulate = true;
        else if (name == QLatin1String("worker"))
            out.worker = true;
        else if (name == QLatin1String("start-delay")) {
            bool ok = false;
            out.startDelayMs = takeValue().toInt(&ok);
            if (!ok || out.startDelayMs < 0)
                out.error = QStringLiteral("invalid start delay");
        } else if (name == QLatin1String("event-rate")) {
            bool ok = false;
            out.eventRate = takeValue().toInt(&ok);
            if (!ok || out.eventRate < 0)
                out.error = QStringLiteral("invalid event rate");
        } else if (name == QLatin1String("event-buffer")) {
            bool ok = false;
            out.eventBuffer = takeValue().toInt(&ok);
            if (!ok || out.eventBuffer < 1)
                out.error = QStringLiteral("invalid event buffer");
        }
        // Any other switch (-quiet, -trace-file ...) is accepted and ignored.
    }
    return out;
}

void printLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const Arguments args = parseArguments(app.arguments());
    if (args.version) {
        printLine(kTavrindVersionLine);
        return 0;
    }
    if (!args.error.isEmpty()) {
        std::fprintf(stderr, "tavrind: %s\n", qPrintable(args.error));
        return 2;
    }
    QString home = args.home;
    if (home.isEmpty())
        home = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/tavrind");
    home = QDir(home).absolutePath();
    QDir().mkpath(home);

    auto switchedOn = [&](bool given, const char* variable, const QString& file) {
        const QByteArray value = qgetenv(variable).toLower();
        return given || value == "1" || value == "true" || value == "yes" || QFile::exists(QDir(home).filePath(file));
    };
    const bool simulate = switchedOn(args.simulate, "TAVRIND_SIMULATE", QStringLiteral("simulate"));
    // Under a supervisor the daemon does not restart itself: it answers and exits with status 3.
    const bool noRestart = !qEnvironmentVariable("TQNORESTART").trimmed().isEmpty()
                           && qEnvironmentVariable("TQNORESTART").trimmed() != QLatin1String("0");
    // As real daemons may: this process only monitors a worker child, which listens and serves.
    const bool serveFromWorker = switchedOn(args.worker, "TAVRIND_WORKER", QStringLiteral("worker"));
    const bool isWorker = serveFromWorker && WorkerMonitor::IsWorker();
    if (serveFromWorker && !isWorker)
        return WorkerMonitor::Run(argv, noRestart);
    if (isWorker)
        WorkerMonitor::TakeProgramName(argv[0]);
    // The switch wins; the variable reaches a daemon that the application's launch agent starts.
    int eventRate = args.eventRate;
    if (eventRate < 0 && qEnvironmentVariableIsSet("TAVRIND_EVENT_RATE")) {
        bool ok = false;
        eventRate = qEnvironmentVariable("TAVRIND_EVENT_RATE").trimmed().toInt(&ok);
        if (!ok || eventRate < 0) {
            std::fprintf(stderr, "tavrind: invalid TAVRIND_EVENT_RATE\n");
            return 2;
        }
    }
    // How many events the daemon keeps for its long polls; a load test raises it so that a
    // client polling every few seconds still reads every event.
    int eventBuffer = args.eventBuffer;
    if (eventBuffer < 0 && qEnvironmentVariableIsSet("TAVRIND_EVENT_BUFFER")) {
        bool ok = false;
        eventBuffer = qEnvironmentVariable("TAVRIND_EVENT_BUFFER").trimmed().toInt(&ok);
        if (!ok || eventBuffer < 1) {
            std::fprintf(stderr, "tavrind: invalid TAVRIND_EVENT_BUFFER\n");
            return 2;
        }
    }
    // A first start (no config.xml yet) makes its keys first: config.xml and the listener come
    // only after this delay. The variable reaches a daemon that a launch agent starts.
    int startDelayMs = args.startDelayMs;
    if (startDelayMs < 0 && qEnvironmentVariableIsSet("TAVRIND_START_DELAY_MS")) {
        bool ok = false;
        startDelayMs = qEnvironmentVariable("TAVRIND_START_DELAY_MS").trimmed().toInt(&ok);
        if (!ok || startDelayMs < 0) {
            std::fprintf(stderr, "tavrind: invalid TAVRIND_START_DELAY_MS\n");
            return 2;
        }
    }
    // Where config.xml names no port (a first start), the daemon listens on this one, as a real
    // daemon does on its own default; tests give a port of their own that the kernel never hands
    // to a connection. Unset, the system picks one. The variable reaches a daemon that a launch
    // agent starts.
    quint16 defaultPort = 0;
    if (qEnvironmentVariableIsSet("TAVRIND_DEFAULT_PORT")) {
        bool ok = false;
        const uint value = qEnvironmentVariable("TAVRIND_DEFAULT_PORT").trimmed().toUInt(&ok);
        if (!ok || value > 65535) {
            std::fprintf(stderr, "tavrind: invalid TAVRIND_DEFAULT_PORT\n");
            return 2;
        }
        defaultPort = static_cast<quint16>(value);
    }
    const bool traceEvents = qgetenv("TQTRACE").contains("events");
    const int restartGapMs = qEnvironmentVariableIsSet("TAVRIND_RESTART_GAP_MS")
                                 ? qEnvironmentVariableIntValue("TAVRIND_RESTART_GAP_MS")
                                 : 100;

    DaemonModel model(home);
    if (eventBuffer > 0)
        model.events().setCapacity(eventBuffer);
    if (startDelayMs > 0 && !model.config().exists()) {
        // Blocking is what the real daemon's key generation does too: nothing answers meanwhile.
        QThread::msleep(static_cast<unsigned long>(startDelayMs));
    }
    QString error;
    if (!model.loadConfiguration(args.port, &error)) {
        std::fprintf(stderr, "tavrind: cannot load %s: %s\n", qPrintable(model.config().path()), qPrintable(error));
        return 1;
    }
    DaemonServer server(model, args.testControl);
    auto listen = [&]() {
        quint16 port = args.port != 0 ? args.port : model.config().guiPort();
        if (port == 0)
            port = defaultPort;
        if (!server.startListening(port, &error)) {
            std::fprintf(stderr, "tavrind: cannot listen on 127.0.0.1:%u: %s\n", port, qPrintable(error));
            return false;
        }
        model.settleGuiPort(server.port());
        return true;
    };
    if (!listen())
        return 1;

    if (traceEvents)
        QObject::connect(&model.events(), &EventLog::appended, [](const QJsonObject& event) {
            printLine("EVENT " + QJsonDocument(event).toJson(QJsonDocument::Compact));
        });

    Simulator simulator(model);
    EventRate load(model);
    load.setRate(qMax(0, eventRate));
    auto begin = [&]() {
        model.beginRun();
        if (simulate)
            simulator.start();
        load.start();
        printLine("READY http://127.0.0.1:" + QByteArray::number(server.port()));
    };

    QObject::connect(&server, &DaemonServer::restartRequested, &app, [&]() {
        if (noRestart || isWorker) {
            // A worker's monitor starts it again, or ends for its supervisor to.
            printLine(noRestart ? "EXITING FOR RESTART" : "RESTARTING");
            simulator.stop();
            load.stop();
            // Let the answer leave; the supervisor starts the daemon again.
            QTimer::singleShot(50, &app, [&]() { app.exit(WorkerMonitor::kRestartStatus); });
            return;
        }
        printLine("RESTARTING");
        simulator.stop();
        load.stop();
        server.stopListening();
        QTimer::singleShot(restartGapMs, &app, [&]() {
            // The partner set-up may have edited config.xml while we ran: take it in now.
            // As a daemon that starts afresh: a file it cannot load ends it, as at its first start.
            QString loadError;
            if (!model.loadConfiguration(args.port, &loadError)) {
                std::fprintf(stderr, "tavrind: cannot load %s: %s\n", qPrintable(model.config().path()), qPrintable(loadError));
                app.exit(1);
                return;
            }
            if (!listen()) {
                app.exit(1);
                return;
            }
            server.countRestart();
            begin();
        });
    });
    QObject::connect(&server, &DaemonServer::shutdownRequested, &app, [&]() {
        printLine("SHUTTING DOWN");
        // Let the answer leave before the process ends.
        QTimer::singleShot(50, &app, &QCoreApplication::quit);
    });

    begin();
    return app.exec();
}
