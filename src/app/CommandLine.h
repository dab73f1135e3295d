#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// What the application is asked on its command line, decided before anything starts: nothing in
// here touches the profile or needs a display, so help, the version and a refusal cost nothing.
// Qt's own options (-platform, -style, -display...) are known, so they pass and their values are
// not taken for URLs; the application object takes them from the arguments later.
class CommandLine {
public:
    enum class Request {
        Run,         // start the application (with the URLs given)
        Help,        // print HelpText on standard output and end with 0
        Version,     // print VersionText on standard output and end with 0
        Refuse,      // print Refusal on standard error and end with kRefusedExitCode
        UnloadAgent, // unload the launch agent of AgentPlist and end with the loader's code
    };
    static constexpr int kRefusedExitCode = 2;

    // The program's whole argument list, the program first.
    explicit CommandLine(const QStringList& arguments);
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    Request What() const { return mRequest; }
    // The help, one line of version, and the refusal in one line, each with its line end.
    QString HelpText() const;
    static QString VersionText();
    QString Refusal() const;
    QString AgentPlist() const;
    // The arguments that are not options (URLs among them), in their order.
    QStringList Given() const { return mParser.positionalArguments(); }

private:
    QCommandLineParser mParser;
    Request mRequest = Request::Run;
};
