/*
 * Names the Qt application object, sets its version, and supplies the version string and the
 * daemon's home folder to callers, with or without an instance.
 */
#include "app/App.h"

#include "platform/SpecialFolders.h"

#include <QDir>

App::App(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("tavrin"));
    setApplicationVersion(fullVersionString());
}

App::~App() = default;

App* App::instance()
{
    return qobject_cast<App*>(QCoreApplication::instance());
}

void App::tracelog(const QString& text)
{
    Q_UNUSED(text);
}

QString App::supportFolder()
{
    const QString path = QDir(tavrin::platform::SpecialFolders::ApplicationSupport()).filePath(supportFolderName());
    // Missing parent folders are made too, and an existing folder is kept.
    QDir().mkpath(path);
    return path;
}

QString App::fullVersionString()
{
    return QStringLiteral("%1.%2.%3").arg(TAVRIN_VERSION_MAJOR).arg(TAVRIN_VERSION_MINOR).arg(TAVRIN_VERSION_PATCH);
}
