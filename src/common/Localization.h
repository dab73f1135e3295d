#pragma once

#include <QString>

namespace tavrin {

// Looks user-visible texts up by key in the translation tables: JSON objects mapping key -> text,
// one per language, as Qt resources ":/translations/<language>.json". A language such as "de_CH"
// is looked up in "de_CH", then "de", then the English table; a key found in none gives the
// caller's default text ("" where the caller has none).
class Localization {
public:
    // language empty: the language of the current locale.
    static QString Lookup(const QString& key, const QString& defaultText, const QString& language = {});

    // The language used when a caller names none.
    static QString CurrentLanguage();

    // Tests: read the tables from another folder (empty: the built-in tables) and force a language
    // (empty: the locale's). Both drop the tables read so far.
    static void SetTablesFolderForTests(const QString& folder);
    static void SetLanguageForTests(const QString& language);
    static void ResetForTests();
};

} // namespace tavrin
