#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace tavrin {

// An XML text with its long attribute values emptied, for readers that need none of them (the
// daemon's port and key, whether an entry of a known ID is there): a huge label then costs one
// look through its bytes instead of a copy into the parser. The text is looked through as markup
// (comments, CDATA sections, processing instructions, tags and their quoted values); a value is
// emptied only where it could stand as it is (no "<", "&" only in the five predefined entities,
// UTF-8 of characters XML allows, no ":gui"), so the text left is well-formed exactly where the
// whole is, and holds the same elements with the same names, texts and short values. A text with
// a document type, or in any encoding but UTF-8, is given back whole.
class XmlLongValues {
public:
    // Values of more bytes than this are emptied.
    static constexpr qsizetype kLongBytes = 4096;

    static QByteArray Emptied(const QByteArray& text, qsizetype longBytes = kLongBytes);

    // The bytes looked through by Emptied, for tests.
    static qint64 BytesLookedAt();
};

} // namespace tavrin
