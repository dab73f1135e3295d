#pragma once

#include <QLabel>

namespace tavrin {

// A box's message: plain, selectable text wrapped at the box's edge. A run with no place to
// break (a long path, a name without blanks) is broken where it meets the edge rather than cut
// off there, so that all of it can be read.
// At rest it does no work: its text is laid out again only when the text, the label's size or
// its look changed, never on every paint.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // QLabel lays its text out again with breaks only between words whenever the text, its size
    // or its look changed; this lets it do so and then lets the lines break anywhere as well.
    // Nothing happens while none of those changed: asking QLabel for a height lays the whole
    // text out twice, and each layout asks for a paint.
    void breakAnywhere() const;

    // What the text was last laid out for; a change of size or look marks it stale.
    mutable QString mLaidOutText;
    mutable Qt::Alignment mLaidOutAlignment;
    mutable bool mStale = true;
};

} // namespace tavrin
