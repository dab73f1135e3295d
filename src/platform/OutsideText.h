#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace tavrin {

// Text that comes from outside (a program's path, a process or user name, a line a daemon
// wrote, a name another device gave) as a box shows it. Such text is never markup (the boxes
// show plain text), but plain text still has characters that act on the box rather than show:
// a line feed starts a paragraph of the outsider's choosing, a direction override turns
// "exe.txt" into what reads as "txt.exe", a zero-width space makes two names that read alike.
// These are written out visibly instead; what remains is set apart from the sentence it is put
// in, so that right-to-left letters on either side cannot reorder the other; and a long path is
// shortened in its middle so that its start and its file name's end stay in view. It stands with
// the system's layer, whose lock and keeper texts name other users' programs too: one writer
// serves every room.
class OutsideText {
public:
    OutsideText() = delete;

    // Paths longer than this many shown characters are shortened.
    static constexpr qsizetype kPathLength = 90;
    // Lines of a log and other free text, shortened only when far longer than a box's width.
    static constexpr qsizetype kLineLength = 240;

    // Every character that would act or hide rather than show written out as its code ("\n" as
    // "<U+000A>"): the C0 and C1 controls and DEL, the line and paragraph separators, the
    // direction controls (embeddings, overrides, isolates, marks), a lone surrogate, the format
    // characters (zero-width space and joiners, word joiner, soft hyphen, tags...) and those
    // drawn as nothing or a blank (variation selectors, the grapheme joiner, Hangul fillers, the
    // Braille blank). A joiner between two pictures and a presentation selector after one are
    // kept: they make the one picture that shows. All else is kept as it is, and the whole is
    // wrapped in a first-strong isolate and its pop (U+2068 ... U+2069); an empty text stays
    // empty. Path and Line give the same form.
    static QString Visible(QStringView text);

    // Visible without the isolate, for a text drawn alone or at the end of its line, where no
    // words of ours follow that its letters could reorder: a list's cell, a label, a tip's line
    // after its heading ("Path: "). Only what is drawn for reading; the text in a field the user
    // edits stays as it is. The very text given, shared rather than copied, when nothing in it is
    // written out, which one pass over it tells.
    static QString OnItsOwn(const QString& text);

    // Visible, with at most maxLength characters inside the isolate: a longer text keeps its
    // start and its end around one "…", the end being the last path element (its "/" included)
    // as far as that takes no more than two thirds of the room. The cut falls only between whole
    // characters as a reader sees them (grapheme clusters) and never inside a written-out code.
    static QString Path(QStringView path, qsizetype maxLength = kPathLength);

    // Visible, shortened in its middle like a path but with no element kept whole.
    static QString Line(QStringView line, qsizetype maxLength = kLineLength);

    // A text of ours that holds outside words as Visible gives them, for a place that sets
    // nothing apart (a line of a log, which a box shows through Line later): each isolate pair
    // around such words left out, what Visible wrote out kept as its codes. Visible makes it read
    // as it did, set apart once. An isolate without its pair is kept, for Visible to write out.
    static QString Unisolated(QStringView text);
};

} // namespace tavrin
