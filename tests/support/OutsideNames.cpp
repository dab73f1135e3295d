/*
 * Supplies test rows of names with invisible or direction-changing characters, and reads back what
 * a list view shows for a cell or its tip. The rows expect such a character spelled out as its
 * code point in angle brackets. Tip() passes the tip's rich text through Read(), so tests compare
 * plain text.
 */
#include "support/OutsideNames.h"

#include "ui/widgets/CellTip.h"
#include "ui/widgets/ListController.h"
#include "ui/widgets/ListView.h"

#include <QTextDocument>
#include <QtTest>

namespace OutsideNames {

void AddRows()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // Drawn as is, "Invoice exe.pdf" would read backwards from the override on.
    QTest::newRow("right-to-left override") << QStringLiteral("Invoice \u202Efdp.exe")
                                            << QStringLiteral("Invoice <U+202E>fdp.exe");
    // The character has no width: without the mark this name would look the same as "Photos".
    QTest::newRow("zero-width space") << QStringLiteral("Pho\u200Btos") << QStringLiteral("Pho<U+200B>tos");
    // An isolate has an opening character, U+2066, and a closing one, U+2069; both are expected to
    // be marked.
    QTest::newRow("left-to-right isolate") << QStringLiteral("\u2066Music\u2069") << QStringLiteral("<U+2066>Music<U+2069>");
    // A line of its own in a tip would pass for one of ours.
    QTest::newRow("line feed") << QStringLiteral("Docs\nType: sendonly") << QStringLiteral("Docs<U+000A>Type: sendonly");
    // These letters run right to left by themselves, without a control character, so shown equals
    // name.
    QTest::newRow("plain, right-to-left letters") << QStringLiteral("Studio \u05D0\u05D1\u05D2")
                                                  << QStringLiteral("Studio \u05D0\u05D1\u05D2");
}

QString Cell(const tavrin::ListView* view, int row, int column)
{
    return view->model()->index(row, column).data(Qt::DisplayRole).toString();
}

QString Read(const QString& richText)
{
    // Parsing the HTML drops the tags and resolves the entities, so an escaped name comes back as
    // the reader sees it.
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText();
}

QString Tip(tavrin::ListView* view, int row, int column)
{
    // The empty string stands both for a list without a controller and for a cell without a tip.
    if (!view->controller)
        return QString();
    const tavrin::CellTip* tip = view->controller->HandleCellTipRequest(row, column);
    return tip ? Read(tavrin::ListView::PlainTip(tip->Content)) : QString();
}

} // namespace OutsideNames
