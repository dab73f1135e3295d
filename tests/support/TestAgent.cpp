/*
 * Works out the paths, list text and keeper's files of one launch agent, then writes its folders,
 * default program and list to disk. It loads nothing itself: a test hands the list to the loader
 * and later reads the outputs. Since the paths come from the profile's folders, the test's home
 * must be in place before the agent is made.
 */
#include "support/TestAgent.h"

#include "single/LaunchAgentLoader.h"
#include "platform/SpecialFolders.h"
#include "support/TestFiles.h"

#include <QDir>

using tavrin::platform::LaunchAgentLoader;
using tavrin::platform::SpecialFolders;

QByteArray TestAgent::Text(const List& list)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                  "<key>Label</key><string>%1</string>\n<key>ProgramArguments</key><array>\n")
                       .arg(list.label.toHtmlEscaped());
    for (const QString& argument : list.programArguments)
        text += QStringLiteral("<string>%1</string>\n").arg(argument.toHtmlEscaped());
    text += QStringLiteral("</array>\n");
    // Without variables the whole key is left out, and likewise for an empty output path below.
    if (!list.environment.isEmpty()) {
        text += QStringLiteral("<key>EnvironmentVariables</key><dict>");
        for (const auto& [name, value] : list.environment)
            text += QStringLiteral("<key>%1</key><string>%2</string>").arg(name.toHtmlEscaped(), value.toHtmlEscaped());
        text += QStringLiteral("</dict>\n");
    }
    text += list.keepAlive ? QStringLiteral("<key>KeepAlive</key><true/>\n")
                           : QStringLiteral("<key>StartCalendarInterval</key><dict><key>Hour</key><integer>0</integer></dict>\n");
    if (!list.out.isEmpty())
        text += QStringLiteral("<key>StandardOutPath</key><string>%1</string>\n").arg(list.out.toHtmlEscaped());
    if (!list.err.isEmpty())
        text += QStringLiteral("<key>StandardErrorPath</key><string>%1</string>\n").arg(list.err.toHtmlEscaped());
    return (text + QStringLiteral("</dict>\n</plist>\n")).toUtf8();
}

TestAgent::TestAgent(const QString& home)
    : TestAgent(home, Options())
{
}

// Members are initialized in the order the class declares them, and later ones use earlier ones:
// text needs label, program, support, out and err, and lockFile needs pidFile. Moving a
// declaration could read a member before it is made. Label "com.example.kept" gives
// "com.example.kept.pid" and "com.example.kept.pid.lock" in the keeper's folder.
TestAgent::TestAgent(const QString& home, const Options& options)
    : runtime(options.ownRuntime ? std::make_unique<OwnRuntime>() : nullptr)
    , label(options.label)
    , support(QDir(SpecialFolders::ApplicationSupport()).filePath(options.label))
    , program(options.program.isEmpty() ? QDir(home).filePath(QStringLiteral("stays")) : options.program)
    , out(QDir(home).filePath(QStringLiteral("stays.txt")))
    , err(QDir(home).filePath(QStringLiteral("stays-errors.txt")))
    , plist(QDir(SpecialFolders::LaunchAgents()).filePath(options.label + QStringLiteral(".plist")))
    , text(Text({label, QStringList{program, QStringLiteral("-home"), support} + options.arguments, out, err, true, options.environment}))
    , folder(LaunchAgentLoader::StateFolder())
    , pidFile(QDir(folder).filePath(label + QStringLiteral(".pid")))
    , lockFile(pidFile + QStringLiteral(".lock"))
{
    QDir().mkpath(support);
    QDir().mkpath(SpecialFolders::LaunchAgents());
    // A shell runs its trap once the current command ends, so on TERM the default program leaves
    // with status 0 after at most about 0.2 seconds.
    if (options.program.isEmpty())
        // It stays as itself (no exec): the loader knows the kept program by the path it runs.
        TestFiles::Write(program, "#!/bin/sh\necho started\ntrap 'exit 0' TERM\nwhile :; do sleep 0.2; done\n", true);
    if (options.writeList)
        TestFiles::Write(plist, text);
}

int TestAgent::Starts() const
{
    // Counts the word in the output file, so a program given in the options is counted only if it
    // prints "started" too. A missing file gives 0.
    return int(TestFiles::Read(out).count("started"));
}

QByteArray TestAgent::NewRecords() const
{
    // For "com.example.kept" this is ".com.example.kept.pid.new-".
    return "." + QFile::encodeName(label) + ".pid.new-";
}
