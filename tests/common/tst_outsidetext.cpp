// Text from outside as a box shows it: what would act on the box is written out, the rest kept,
// and a long path shortened in its middle with its start and its name's end in view.
#include "common/OutsideText.h"

#include <QtTest>

using tavrin::OutsideText;

namespace {

// Makes a text from one code point, so that the tables below can name characters that would be
// invisible, or turn the line around, in the source.
QString u(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

} // namespace

class TestOutsideText : public QObject {
    Q_OBJECT
private slots:
    void visible_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "/usr/bin/listener" << "/usr/bin/listener";
        // A written-out character becomes <U+, four upper-case hex digits and >; what stands
        // around it is kept.
        QTest::newRow("line feed and tab") << "a\nb\tc" << "a<U+000A>b<U+0009>c";
        // Only the escape character itself is replaced; the [31m after it stays as plain text,
        // without effect.
        QTest::newRow("carriage return and escape") << "\r\x1b[31mred" << "<U+000D><U+001B>[31mred";
        // The nul goes in as a QChar because a C string literal would end at it.
        QTest::newRow("nul and del") << QString(QChar(0)) + "x" + QChar(0x7F) << "<U+0000>x<U+007F>";
        QTest::newRow("C1 next line") << "a" + u(0x85) + "b" << "a<U+0085>b";
        QTest::newRow("line and paragraph separators") << "a" + u(0x2028) + "b" + u(0x2029) << "a<U+2028>b<U+2029>";
        QTest::newRow("right-to-left override") << "/tmp/" + u(0x202E) + "txt.exe" << "/tmp/<U+202E>txt.exe";
        // Half of a surrogate pair is no character by itself; a whole pair, as in the emoji row
        // below, stays.
        QTest::newRow("lone surrogate") << "a" + QString(QChar(0xD800)) << "a<U+D800>";
        // Markup is shown as text by the boxes already; it must reach them unchanged.
        QTest::newRow("markup") << "<b>bold</b> &amp; <a href=x>" << "<b>bold</b> &amp; <a href=x>";
        QTest::newRow("right-to-left letters") << "/srv/\u05D0\u05D1\u05D2/x" << "/srv/\u05D0\u05D1\u05D2/x";
        QTest::newRow("outside the basic plane") << "\U0001F600.txt" << "\U0001F600.txt";
        // U+240A is a visible picture of a line feed and does nothing itself.
        QTest::newRow("pictures of controls stay") << "\u240A" << "\u240A";
    }
    void visible()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(OutsideText::Visible(text), shown);
    }

    // Every character that steers the direction of what follows is written out.
    void directionControls()
    {
        const QList<char32_t> controls{0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D,
                                       0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
        for (const char32_t c : controls) {
            // For U+061C the number gives 61c, then 61C, then 061C after padding to four digits.
            const QString expected =
                QStringLiteral("x<U+%1>y").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
            QCOMPARE(OutsideText::Visible(QStringLiteral("x") + u(c) + QStringLiteral("y")), expected);
        }
    }

    void path_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("shown");
        const QString listener = QStringLiteral("/home/user/projects/tools/bin/listener"); // 38 characters
        QTest::newRow("as long as allowed") << listener << 38 << listener;
        // Of 37 places the ellipsis takes 1 and /listener 9, which leaves 27 for the start.
        QTest::newRow("one over") << listener << 37 << "/home/user/projects/tools/b\u2026/listener";
        QTest::newRow("name kept whole") << listener << 24 << "/home/user/pro\u2026/listener";
        // The name alone is longer than 20. Of the 19 places beside the ellipsis the start gets 6
        // and the end 13, so the extension stays in view.
        QTest::newRow("a long name keeps its end") << "/opt/a-very-long-program-name.txt.exe" << 20
                                                   << "/opt/a\u2026-name.txt.exe";
        // The closing slash counts with the name: 9 + 1 + 10 = 20.
        QTest::newRow("a folder keeps its name") << "/srv/share/deliveries/incoming/" << 20 << "/srv/shar\u2026/incoming/";
        // Without a slash the text is split in the same way: 3 at the start, 6 at the end.
        QTest::newRow("a process name") << "abcdefghijklmnopqrstuvwxyz" << 10 << "abc\u2026uvwxyz";
        QTest::newRow("controls in a short path")
            << "/tmp/x\ny/" + u(0x202E) + "exe.txt" << 90 << "/tmp/x<U+000A>y/<U+202E>exe.txt";
        // Shortened after being written out, and a written-out character is never cut apart.
        QTest::newRow("written-out characters stay whole")
            << "/" + u(0x202E).repeated(4) + "/abc" << 20 << "/<U+202E>\u2026/abc";
    }
    void path()
    {
        QFETCH(QString, path);
        QFETCH(int, maxLength);
        QFETCH(QString, shown);
        const QString result = OutsideText::Path(path, maxLength);
        QCOMPARE(result, shown);
        // The result can be shorter than the limit: in the last row a second <U+202E> would need
        // 17 places where 15 are free, so 14 of 20 are used.
        QVERIFY(result.size() <= maxLength);
    }

    void line_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short") << "FATAL: no database" << 240 << "FATAL: no database";
        // Line() halves what the ellipsis leaves: 5 + 1 + 5 = 11.
        QTest::newRow("middle goes") << "0123456789abcdefghij" << 11 << "01234\u2026fghij";
        // Slashes mean nothing to Line(): the kept end starts at i, not at a slash.
        QTest::newRow("no element kept whole") << "/a/b/c/d/e/f/g/h/i/j/k" << 11 << "/a/b/\u2026i/j/k";
        QTest::newRow("controls") << "a\nb\x1b[0m" << 240 << "a<U+000A>b<U+001B>[0m";
    }
    void line()
    {
        QFETCH(QString, line);
        QFETCH(int, maxLength);
        QFETCH(QString, shown);
        QCOMPARE(OutsideText::Line(line, maxLength), shown);
    }

    // The defaults a box gets: a path of a usual length is shown whole.
    void defaults()
    {
        const QString usual = QStringLiteral("/home/someone/.local/share/tavrin/Library/Logs/tavrind/tavrind-error.log");
        QCOMPARE(OutsideText::Path(usual), usual);
        const QString deep = QStringLiteral("/d").repeated(200) + QStringLiteral("/program");
        // The path has 408 characters, none written out, so the shortened text fills the limit
        // exactly.
        QCOMPARE(OutsideText::Path(deep).size(), OutsideText::kPathLength);
        QVERIFY(OutsideText::Path(deep).endsWith(QStringLiteral("/program")));
        QCOMPARE(OutsideText::Line(QString(1000, QLatin1Char('x'))).size(), OutsideText::kLineLength);
    }
};

QTEST_GUILESS_MAIN(TestOutsideText)
#include "tst_outsidetext.moc"
