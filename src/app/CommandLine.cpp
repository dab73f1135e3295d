/*
 * Turns the argument list into one Request, together with the texts and values that belong to it.
 * The constructor declares the options, parses once and settles the request; the other methods
 * read the parser's result or build a text from it. Nothing is printed and nothing ends the
 * process here: that is left to the caller, who acts on the request.
 */
#include "app/CommandLine.h"

#include "base/App.h"

#include <QCoreApplication>

namespace {
// Shared by the option's declaration and the lookup of its value, which have to use the same name.
const QString kUnloadAgent = QStringLiteral("unload-agent");

// The options Qt's application object takes from the command line (with the X11 platform's
// own), as Qt 6 reads them: with one dash or two, the value after a blank or after "=".
void knowQtOptions(QCommandLineParser& parser)
{
    // A name belongs here when its value may be the next argument. Listed as a flag instead,
    // "-style fusion" would leave "fusion" among the positional arguments, where it would pass for
    // a URL.
    static const char* const withValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                            "qwindowgeometry", "qwindowtitle", "qwindowicon", "session",
                                            "style", "stylesheet", "qmljsdebugger",
                                            "display", "name", "title", "visual", "geometry", "icon"};
    // These take no value; in the list above, each would swallow the argument that follows it.
    static const char* const flags[] = {"reverse", "widgetcount", "testability", "nograb", "dograb"};
    for (const char* name : withValue) {
        // The non-empty value name is what makes the parser expect a value; the flags below leave
        // it out.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : flags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}
} // namespace

CommandLine::CommandLine(const QStringList& arguments)
{
    // Qt's options have one dash and long names: "-style" is one option, not five.
    mParser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    mParser.setApplicationDescription(
        QStringLiteral("tavrin installs tavrind, the sync daemon, keeps it running for this user, signs in\n"
                       "to the sync service and shows the folders and devices. A second start for the same\n"
                       "profile brings the running tavrin forward. Qt's own options (-platform, -style,\n"
                       "-display...) are taken as well."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and ends."));
    const QCommandLineOption unload(kUnloadAgent,
                                    QStringLiteral("Unloads the launch agent of this property list (its program stops) "
                                                   "and ends with the loader's exit status; nothing else starts."),
                                    QStringLiteral("plist"));
    mParser.addOption(help);
    mParser.addOption(version);
    mParser.addOption(unload);
    // What an update's relaunch passes on: read from the arguments as the application runs.
    QCommandLineOption updated(QStringLiteral("vanu-success"), QString(), QStringLiteral("version"));
    // Flags are set before addOption because the parser keeps its own copy of the option. The
    // option must be declared even though it is hidden: an unknown one fails the parse, and the
    // relaunch would be refused.
    updated.setFlags(QCommandLineOption::HiddenFromHelp);
    mParser.addOption(updated);
    QCommandLineOption failed(QStringLiteral("vanu-fail"));
    failed.setFlags(QCommandLineOption::HiddenFromHelp);
    mParser.addOption(failed);
    knowQtOptions(mParser);
    // Serves the help text only; the parser accepts positional arguments in any number without it.
    mParser.addPositionalArgument(QStringLiteral("url"),
                                  QStringLiteral("A URL to open with tavrin; a running tavrin of this profile is handed it."),
                                  QStringLiteral("[url...]"));

    // The first match wins. A parse error comes before everything, so "--help --nosuch" is
    // refused, as is "--unload-agent" without its value; "-v -h" shows the help. With none of
    // these, mRequest keeps its initial Run.
    if (!mParser.parse(arguments))
        mRequest = Request::Refuse;
    else if (mParser.isSet(help))
        mRequest = Request::Help;
    else if (mParser.isSet(version))
        mRequest = Request::Version;
    else if (mParser.isSet(unload))
        mRequest = Request::UnloadAgent;
}

QString CommandLine::HelpText() const
{
    return mParser.helpText();
}

QString CommandLine::VersionText()
{
    return QStringLiteral("tavrin ") + App::fullVersionString() + QLatin1Char('\n');
}

// Meant for Request::Refuse: the parser's error text is empty after a parse that succeeded.
QString CommandLine::Refusal() const
{
    return QStringLiteral("tavrin: ") + mParser.errorText() + QStringLiteral(" See tavrin --help.\n");
}

// Empty when the option was not given; given several times, the last value counts.
QString CommandLine::AgentPlist() const
{
    return mParser.value(kUnloadAgent);
}
