#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace tavrin {

// An XML text with its long attribute values and comments emptied, for readers that need none of
// them (the daemon's port and key, whether an entry of a known ID is there): a huge label or
// comment then costs one look through its bytes instead of a copy into the parser. The text is
// looked through as markup (comments, CDATA sections, processing instructions, tags and their
// quoted values); a value or comment is emptied only where it could stand as it is (no "<" nor
// "&" but in the five predefined entities in a value, no "--" in a comment, UTF-8 of characters
// XML allows, nothing the look for a gui element could take for one), so the text left is
// well-formed exactly where the whole is, and holds the same elements with the same names, texts
// and short values. A text with a document type, or in any encoding but UTF-8, is given back whole.
class XmlLongValues {
public:
    // Values and comments of more bytes than this are emptied.
    static constexpr qsizetype kLongBytes = 4096;

    static QByteArray Emptied(const QByteArray& text, qsizetype longBytes = kLongBytes);

    // The bytes looked through by Emptied, for tests.
    static qint64 BytesLookedAt();
};

} // namespace tavrin
