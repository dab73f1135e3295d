// The stand-in of the service's web side: the sign-in pages and the update server, on 127.0.0.1,
// for tests and the demo.

#include "SignInPages.h"
#include "UpdateServer.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHttpServer>

#include <cstdio>

namespace {

void printLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int usage(const char* error)
{
    std::fprintf(stderr, "standin-services: %s\nusage: standin-services [--port N] [--auto-sign-in] [--email ADDRESS] [--test-control]\n",
                 error);
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    quint16 port = 0;
    bool autoSignIn = false;
    bool testControl = false;
    QString email;
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--port") && i + 1 < args.size()) {
            bool ok = false;
            const uint value = args.at(++i).toUInt(&ok);
            if (!ok || value > 65535)
                return usage("invalid port");
            port = static_cast<quint16>(value);
        } else if (arg == QLatin1String("--auto-sign-in")) {
            autoSignIn = true;
        } else if (arg == QLatin1String("--test-control")) {
            testControl = true;
        } else if (arg == QLatin1String("--email") && i + 1 < args.size()) {
            email = args.at(++i);
        } else {
            return usage("unknown option");
        }
    }

    SignInPages pages;
    pages.setAutoSignIn(autoSignIn);
    pages.setTestControl(testControl);
    if (!email.isEmpty())
        pages.setDemoEmail(email);
    QHttpServer server;
    pages.addRoutes(server);
    UpdateServer updates;
    updates.addRoutes(server);
    const quint16 bound = server.listen(QHostAddress::LocalHost, port);
    if (bound == 0) {
        std::fprintf(stderr, "standin-services: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    updates.setPort(bound);
    printLine("READY http://127.0.0.1:" + QByteArray::number(bound));
    return app.exec();
}
