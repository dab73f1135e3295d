#pragma once

#include <QLabel>
#include <QPointer>

class QTextDocument;

namespace tavrin {

// A box's message: plain, selectable text wrapped at the box's edge. A run with no place to
// break (a long path, a name without blanks) is broken where it meets the edge rather than cut
// off there, so that all of it can be read.
// At rest it does no work: its text is laid out again only when QLabel lays it out, never on
// every paint.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // QLabel lays its text out afresh, with breaks between words only, whenever anything of it
    // changed (its text, size, look, margin, indent, wrapping, or a new text document after
    // clear()): it says so through the document's layout, which is when the lines are let break
    // anywhere as well. Follows the document QLabel uses now, before QLabel lays it out.
    void followDocument() const;
    void breakAnywhere() const;

    mutable QPointer<QTextDocument> mDocument;
};

} // namespace tavrin
