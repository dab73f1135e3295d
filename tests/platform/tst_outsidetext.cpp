// Text from outside as a box shows it: what would act on the box or hide is written out, the
// rest kept, the whole set apart from the sentence around it, and a long path shortened in its
// middle with its start and its name's end in view, cut only between whole characters.
#include "platform/OutsideText.h"

#include <QTextLayout>
#include <QtTest>

#include <time.h>

using tavrin::OutsideText;

namespace {

QString u(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

// The form every result has: its shown text between a first-strong isolate and its pop.
QString isolated(const QString& shown)
{
    return shown.isEmpty() ? shown : QChar(0x2068) + shown + QChar(0x2069);
}

// Where each character's middle lands when the text is laid out on one line of a left-to-right
// box, as the box's own text layout places it.
QList<qreal> middles(const QString& text)
{
    QTextLayout layout(text);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    QList<qreal> result;
    for (int i = 0; i < text.size(); ++i)
        result.append((line.cursorToX(i, QTextLine::Leading) + line.cursorToX(i, QTextLine::Trailing)) / 2);
    return result;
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
        QTest::newRow("empty") << "" << "";
        QTest::newRow("line feed and tab") << "a\nb\tc" << "a<U+000A>b<U+0009>c";
        QTest::newRow("carriage return and escape") << "\r\x1b[31mred" << "<U+000D><U+001B>[31mred";
        QTest::newRow("nul and del") << QString(QChar(0)) + "x" + QChar(0x7F) << "<U+0000>x<U+007F>";
        QTest::newRow("C1 next line") << "a" + u(0x85) + "b" << "a<U+0085>b";
        QTest::newRow("line and paragraph separators") << "a" + u(0x2028) + "b" + u(0x2029) << "a<U+2028>b<U+2029>";
        QTest::newRow("right-to-left override") << "/tmp/" + u(0x202E) + "txt.exe" << "/tmp/<U+202E>txt.exe";
        // Long plain runs are passed a block at a time: a control in the first block, just past it, and last.
        QTest::newRow("override in a long name's first block")
            << "/tmp/" + u(0x202E) + "a-rather-long-name.exe" << "/tmp/<U+202E>a-rather-long-name.exe";
        QTest::newRow("override opening a long name's second block")
            << "/home/user/Docs/" + u(0x202E) + "fdp.exe" << "/home/user/Docs/<U+202E>fdp.exe";
        QTest::newRow("override just past a block") << "/home/user/Docs/x" + u(0x202E) + "y" << "/home/user/Docs/x<U+202E>y";
        QTest::newRow("line feed last in a long name")
            << "/home/user/Documents/Invoices/2026/march.pdf\n" << "/home/user/Documents/Invoices/2026/march.pdf<U+000A>";
        QTest::newRow("lone surrogate") << "a" + QString(QChar(0xD800)) << "a<U+D800>";
        // Markup is shown as text by the boxes already; it must reach them unchanged.
        QTest::newRow("markup") << "<b>bold</b> &amp; <a href=x>" << "<b>bold</b> &amp; <a href=x>";
        QTest::newRow("right-to-left letters") << "/srv/\u05D0\u05D1\u05D2/x" << "/srv/\u05D0\u05D1\u05D2/x";
        QTest::newRow("outside the basic plane") << "\U0001F600.txt" << "\U0001F600.txt";
        QTest::newRow("pictures of controls stay") << "\u240A" << "\u240A";

        // Drawn as nothing: two names that differ only by these would read alike.
        QTest::newRow("zero-width space") << "Pho\u200Btos" << "Pho<U+200B>tos";
        QTest::newRow("joiners between letters") << "a\u200Cb\u200Dc" << "a<U+200C>b<U+200D>c";
        QTest::newRow("word joiner and invisible times") << "a\u2060b\u2062c" << "a<U+2060>b<U+2062>c";
        QTest::newRow("soft hyphen") << "in\u00ADvoice" << "in<U+00AD>voice";
        QTest::newRow("byte order mark") << QChar(0xFEFF) + QString("name") << "<U+FEFF>name";
        QTest::newRow("variation selector after a letter") << "a\uFE0F" << "a<U+FE0F>";
        QTest::newRow("ideographic variation selector") << "\u845B\U000E0100" << "\u845B<U+E0100>";
        QTest::newRow("combining grapheme joiner") << "a\u034Fb" << "a<U+034F>b";
        QTest::newRow("tag characters") << "ok" + u(0xE0068) + u(0xE0069) << "ok<U+E0068><U+E0069>";
        QTest::newRow("tags of a flag") << "\U0001F3F4" + u(0xE0067) + u(0xE007F) << "\U0001F3F4<U+E0067><U+E007F>";
        QTest::newRow("Hangul fillers") << "\u3164x\uFFA0" << "<U+3164>x<U+FFA0>";
        QTest::newRow("Braille blank") << "a\u2800b" << "a<U+2800>b";
        QTest::newRow("Mongolian vowel separator") << "a\u180Eb" << "a<U+180E>b";

        // What joins pictures into the one picture that shows is kept.
        QTest::newRow("pictures joined, with a skin tone")
            << "\U0001F469\U0001F3FD\u200D\U0001F4BB" << "\U0001F469\U0001F3FD\u200D\U0001F4BB";
        QTest::newRow("family") << "\U0001F468\u200D\U0001F469\u200D\U0001F467" << "\U0001F468\u200D\U0001F469\u200D\U0001F467";
        QTest::newRow("picture presentation") << "\u2764\uFE0F\u200D\U0001F525" << "\u2764\uFE0F\u200D\U0001F525";
        QTest::newRow("keycap") << "1\uFE0F\u20E3" << "1\uFE0F\u20E3";
        QTest::newRow("flag") << "\U0001F1EB\U0001F1F7" << "\U0001F1EB\U0001F1F7";
        QTest::newRow("joiner from a picture to a letter") << "\U0001F469\u200Da" << "\U0001F469<U+200D>a";
        QTest::newRow("joiner from a letter to a picture") << "a\u200D\U0001F469" << "a<U+200D>\U0001F469";
        QTest::newRow("joiner at the end") << "\U0001F469\u200D" << "\U0001F469<U+200D>";
    }
    void visible()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(OutsideText::Visible(text), isolated(shown));
        // Drawn on its own, the same without the isolate; a text with nothing to write out is the
        // very one given, not a copy (lists draw their cells through it).
        const QString onItsOwn = OutsideText::OnItsOwn(text);
        QCOMPARE(onItsOwn, shown);
        if (shown == text && !text.isEmpty())
            QVERIFY(onItsOwn.isSharedWith(text));
    }

    // Every character that steers the direction of what follows is written out, so none in the
    // outside text can close the isolate around it or open one that outlives it.
    void directionControls()
    {
        const QList<char32_t> controls{0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D,
                                       0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
        for (const char32_t c : controls) {
            const QString expected =
                QStringLiteral("x<U+%1>y").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
            QCOMPARE(OutsideText::Visible(QStringLiteral("x") + u(c) + QStringLiteral("y")), isolated(expected));
        }
    }

    // Outside text with right-to-left letters put in one of our sentences: laid out as a box
    // lays it out, our words read in their order and the outside text stays whole between them.
    void readsInPlace_data()
    {
        QTest::addColumn<QStringList>("parts"); // ours, outside, ours, outside...
        QTest::newRow("Hebrew name before a number") << QStringList{"Remove ", "\u05D0\u05D1\u05D2", " 3 files?"};
        QTest::newRow("Arabic name before a number") << QStringList{"Remove ", "\u0646\u0635", " 3 files?"};
        QTest::newRow("two outside texts side by side")
            << QStringList{"Folders: ", "\u05D0\u05D1\u05D2", ", ", "12", "."};
        QTest::newRow("a path whose last name is Hebrew")
            << QStringList{"Port 8384 is held by ", "/opt/\u05D0\u05D1", " 4711 times."};
    }
    void readsInPlace()
    {
        QFETCH(QStringList, parts);
        QString sentence;
        QList<std::pair<qsizetype, qsizetype>> outside; // [from, to) of each outside text
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QString piece = i % 2 ? OutsideText::Visible(parts[i]) : parts[i];
            if (i % 2)
                outside.append({sentence.size(), sentence.size() + piece.size()});
            sentence += piece;
        }
        const QList<qreal> x = middles(sentence);
        auto isOutside = [&](qsizetype i) {
            for (const auto& [from, to] : outside) {
                if (i >= from && i < to)
                    return true;
            }
            return false;
        };
        qreal previous = -1;
        for (qsizetype i = 0; i < sentence.size(); ++i) {
            if (isOutside(i))
                continue;
            QVERIFY2(x[i] > previous, qPrintable(QStringLiteral("\"%1\" out of its place in: %2").arg(sentence[i], sentence)));
            previous = x[i];
        }
        for (const auto& [from, to] : outside) {
            const qreal before = from > 0 ? x[from - 1] : -1;
            const qreal after = to < sentence.size() ? x[to] : 1e9;
            for (qsizetype i = from; i < to; ++i) {
                if (sentence[i] == QChar(0x2068) || sentence[i] == QChar(0x2069))
                    continue; // drawn as nothing, placed at either end
                QVERIFY2(x[i] > before && x[i] < after, qPrintable(QStringLiteral("outside text split up: ") + sentence));
            }
        }
    }

    void path_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("shown");
        const QString listener = QStringLiteral("/home/user/projects/tools/bin/listener"); // 38 characters
        QTest::newRow("as long as allowed") << listener << 38 << listener;
        QTest::newRow("one over") << listener << 37 << "/home/user/projects/tools/b\u2026/listener";
        QTest::newRow("name kept whole") << listener << 24 << "/home/user/pro\u2026/listener";
        QTest::newRow("a long name keeps its end") << "/opt/a-very-long-program-name.txt.exe" << 20
                                                   << "/opt/a\u2026-name.txt.exe";
        QTest::newRow("a folder keeps its name") << "/srv/share/deliveries/incoming/" << 20 << "/srv/shar\u2026/incoming/";
        QTest::newRow("a process name") << "abcdefghijklmnopqrstuvwxyz" << 10 << "abc\u2026uvwxyz";
        QTest::newRow("controls in a short path")
            << "/tmp/x\ny/" + u(0x202E) + "exe.txt" << 90 << "/tmp/x<U+000A>y/<U+202E>exe.txt";
        // Shortened after being written out, and a written-out character is never cut apart.
        QTest::newRow("written-out characters stay whole")
            << "/" + u(0x202E).repeated(4) + "/abc" << 20 << "/<U+202E>\u2026/abc";
        // A cut between a picture and its skin tone would show a picture of another tone.
        QTest::newRow("skin tone stays with its picture")
            << "/" + QStringLiteral("\U0001F44D\U0001F3FD").repeated(5) + "/a" << 10 << "/\U0001F44D\U0001F3FD\u2026/a";
        QTest::newRow("a zero-width space in a cut name")
            << "/srv/" + QStringLiteral("ab\u200B").repeated(10) + "/x" << 20 << "/srv/ab<U+200B>ab\u2026/x";
    }
    void path()
    {
        QFETCH(QString, path);
        QFETCH(int, maxLength);
        QFETCH(QString, shown);
        const QString result = OutsideText::Path(path, maxLength);
        QCOMPARE(result, isolated(shown));
        QVERIFY(shown.size() <= maxLength);
    }

    void line_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short") << "FATAL: no database" << 240 << "FATAL: no database";
        QTest::newRow("middle goes") << "0123456789abcdefghij" << 11 << "01234\u2026fghij";
        QTest::newRow("no element kept whole") << "/a/b/c/d/e/f/g/h/i/j/k" << 11 << "/a/b/\u2026i/j/k";
        QTest::newRow("controls") << "a\nb\x1b[0m" << 240 << "a<U+000A>b<U+001B>[0m";
        // Only whole characters as a reader sees them are kept or dropped.
        QTest::newRow("pictures joined with a skin tone")
            << "ab" + QStringLiteral("\U0001F469\U0001F3FD\u200D\U0001F4BB").repeated(3) + "cd" << 16
            << "ab\U0001F469\U0001F3FD\u200D\U0001F4BB\u2026cd";
        QTest::newRow("letters with their accents") << QStringLiteral("e\u0301").repeated(10) << 6 << "e\u0301\u2026e\u0301";
        QTest::newRow("flags") << "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EE\U0001F1F9" << 6
                               << "\U0001F1EB\U0001F1F7\u2026";
    }
    void line()
    {
        QFETCH(QString, line);
        QFETCH(int, maxLength);
        QFETCH(QString, shown);
        QCOMPARE(OutsideText::Line(line, maxLength), isolated(shown));
        QVERIFY(shown.size() <= maxLength);
    }

    // A text of ours that holds outside words Visible wrote out loses only the isolates Visible put
    // around them (what they held stays written out, so Line shows it as it was, set apart once);
    // an isolate without its pair stays, for Line to write out.
    void unisolated_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        const QString program = OutsideText::Line(QStringLiteral("a\nb\u2068c\u2069"));
        const QString host = OutsideText::Path(QStringLiteral("/h\u202Eost"));
        QTest::newRow("none") << "held by process 12" << "held by process 12";
        QTest::newRow("quoted words") << "process 12 of " + program + " on " + host + "; this one leaves"
                                      << "process 12 of a<U+000A>b<U+2068>c<U+2069> on /h<U+202E>ost; this one leaves";
        QTest::newRow("an isolate alone") << "a\u2068b" << "a\u2068b";
        QTest::newRow("an end before its start") << "a\u2069b\u2068c\u2069" << "a\u2069bc";
        QTest::newRow("a start inside a pair") << "\u2068a\u2068b\u2069" << "\u2068ab";
    }
    void unisolated()
    {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QCOMPARE(OutsideText::Unisolated(text), plain);
    }

    // A text of millions of characters is cut to what can show before anything else is done with
    // it: only its ends are looked at, whatever lies between, and what shows is what the whole
    // text would give.
    void aHugeTextCostsOnlyItsEnds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("path");
        QTest::addColumn<QString>("shown");
        constexpr qsizetype kHuge = 8'000'000;
        QTest::newRow("plain") << "ab" + QString(kHuge, QLatin1Char('x')) + "cd" << false << "abxxxxxxxx\u2026xxxxxxxcd";
        QTest::newRow("line ends") << "ab" + QString(kHuge, QLatin1Char('\n')) + "cd" << false << "ab<U+000A>\u2026cd";
        QTest::newRow("direction overrides") << "ab" + QString(kHuge, QChar(0x202E)) + "cd" << false << "ab<U+202E>\u2026cd";
        QTest::newRow("lone surrogates") << "ab" + QString(kHuge, QChar(0xD800)) + "cd" << false << "ab<U+D800>\u2026cd";
        QTest::newRow("zero-width spaces") << "ab" + QString(kHuge, QChar(0x200B)) + "cd" << false << "ab<U+200B>\u2026cd";
        // One letter with millions of accents is one character as a reader sees it: never cut.
        QTest::newRow("one endless cluster") << "abe" + QString(kHuge, QChar(0x0301)) + "cd" << false << "ab\u2026cd";
        // Flags pair their letters from the start of their run, however far back it begins.
        const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
        QTest::newRow("flags") << "ab" + flag.repeated(kHuge / 4) + "cd" << false << "ab" + flag + flag + "\u2026" + flag + "cd";
        QTest::newRow("a path keeps its name") << "/srv/" + QString(kHuge, QLatin1Char('x')) + "/name" << true << "/srv/xxxxxxxxx\u2026/name";
        QTest::newRow("a path of one name") << "/srv/" + QString(kHuge, QLatin1Char('x')) << true << "/srv/x\u2026" + QString(13, QLatin1Char('x'));
    }
    void aHugeTextCostsOnlyItsEnds()
    {
        QFETCH(QString, text);
        QFETCH(bool, path);
        QFETCH(QString, shown);
        timespec before{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        const QString result = path ? OutsideText::Path(text, 20) : OutsideText::Line(text, 20);
        timespec after{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        QCOMPARE(result, isolated(shown));
        QVERIFY(shown.size() <= 20);
        // A pass of the writer over all of it took seconds; its ends take a few microseconds.
        const double seconds = double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
        QVERIFY2(seconds < 0.1, qPrintable(QString::number(seconds)));
    }

    // The defaults a box gets: a path of a usual length is shown whole.
    void defaults()
    {
        const QString usual = QStringLiteral("/home/someone/.local/share/tavrin/Library/Logs/tavrind/tavrind-error.log");
        QCOMPARE(OutsideText::Path(usual), isolated(usual));
        const QString deep = QStringLiteral("/d").repeated(200) + QStringLiteral("/program");
        QCOMPARE(OutsideText::Path(deep).size(), OutsideText::kPathLength + 2);
        QVERIFY(OutsideText::Path(deep).endsWith(QStringLiteral("/program\u2069")));
        QCOMPARE(OutsideText::Line(QString(1000, QLatin1Char('x'))).size(), OutsideText::kLineLength + 2);
    }
};

QTEST_MAIN(TestOutsideText)
#include "tst_outsidetext.moc"
