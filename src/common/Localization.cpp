/*
 * Finds a text by key in JSON tables, one per language, read on first use and then kept in memory.
 * Lookup() gets the languages to try from LanguageChain() and asks TableFor() for each table in
 * turn until one has the key. The tables, their folder and the forced language sit in one shared
 * State, which the test setters change.
 */
#include "common/Localization.h"

#include "platform/DebugLog.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

// Resources compiled into a static library are registered only when something references them.
static void RegisterTranslationResources()
{
    // The static makes the registration run once. The function stands outside the namespace
    // because Q_INIT_RESOURCE declares a global function and would not link from inside one.
    static const bool registered = [] {
        Q_INIT_RESOURCE(translations);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace tavrin {

namespace {

using Table = QHash<QString, QString>;

struct State {
    QString tablesFolder;
    QString forcedLanguage;
    QHash<QString, Table> tables; // by language; an absent or broken table is an empty one
};

State& state()
{
    // Built on first use, so a lookup made while other static objects are being set up finds it
    // ready.
    static State s;
    return s;
}

QString TablesFolder()
{
    return state().tablesFolder.isEmpty() ? QStringLiteral(":/translations") : state().tablesFolder;
}

// The reference points into the hash and a later insert may move its entries, so Lookup() finishes
// with one table before it asks for the next.
const Table& TableFor(const QString& language)
{
    auto found = state().tables.constFind(language);
    if (found != state().tables.constEnd())
        return *found;

    RegisterTranslationResources();
    Table table;
    QFile file(TablesFolder() + QLatin1Char('/') + language + QLatin1String(".json"));
    if (file.exists()) {
        QJsonParseError parseError;
        // A file that cannot be opened gives empty bytes, which are no JSON object, so it is
        // logged like a broken one.
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
        if (!document.isObject()) {
            platform::DebugLog::Write(QLatin1String("Translation table ") + file.fileName()
                                      + QLatin1String(" is unreadable: ") + parseError.errorString());
        } else {
            const QJsonObject object = document.object();
            for (auto it = object.begin(); it != object.end(); ++it) {
                // Other value types are skipped, so such a key is looked for in the next language.
                if (it.value().isString())
                    table.insert(it.key(), it.value().toString());
            }
        }
    }
    // Empty tables are kept too: a missing file is not looked for again, and a broken one is
    // logged once until the tables are cleared.
    return *state().tables.insert(language, table);
}

// "de-CH" gives de_CH, de, en; "zh_Hant_TW" gives zh_Hant_TW, zh, en; "en_US" gives en_US, en. The
// locale name "C" is too short for the pattern and leaves en alone.
QStringList LanguageChain(QString language)
{
    // Only language tags name a table file: nothing else reaches the file name.
    static const QRegularExpression tagPattern(QStringLiteral("^[A-Za-z]{2,8}(_[A-Za-z0-9]{1,8})*$"));
    language.replace(QLatin1Char('-'), QLatin1Char('_'));
    if (!tagPattern.match(language).hasMatch())
        language.clear();
    QStringList chain;
    if (!language.isEmpty())
        chain << language;
    const int cut = language.indexOf(QLatin1Char('_'));
    if (cut > 0)
        chain << language.left(cut);
    if (!chain.contains(QStringLiteral("en")))
        chain << QStringLiteral("en");
    return chain;
}

} // namespace

QString Localization::Lookup(const QString& key, const QString& defaultText, const QString& language)
{
    const QStringList chain = LanguageChain(language.isEmpty() ? CurrentLanguage() : language);
    for (const QString& candidate : chain) {
        const Table& table = TableFor(candidate);
        auto found = table.constFind(key);
        // Presence counts, not content: an empty text in a table is returned and stops the search.
        if (found != table.constEnd())
            return *found;
    }
    return defaultText;
}

QString Localization::CurrentLanguage()
{
    return state().forcedLanguage.isEmpty() ? QLocale().name() : state().forcedLanguage;
}

void Localization::SetTablesFolderForTests(const QString& folder)
{
    state().tablesFolder = folder;
    // Tables are kept by language alone, so those from the former folder would otherwise still be
    // served.
    state().tables.clear();
}

void Localization::SetLanguageForTests(const QString& language)
{
    state().forcedLanguage = language;
    state().tables.clear();
}

void Localization::ResetForTests()
{
    state() = State();
}

} // namespace tavrin
