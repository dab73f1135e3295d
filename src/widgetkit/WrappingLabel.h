#pragma once

#include <QLabel>

namespace tavrin {

// A box's message: plain, selectable text wrapped at the box's edge. A run with no place to
// break (a long path, a name without blanks) is broken where it meets the edge rather than cut
// off there, so that all of it can be read.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // QLabel lays its text out again with breaks only between words whenever the text or its
    // look changed; this lays it out first and then lets the lines break anywhere as well.
    void breakAnywhere() const;
};

} // namespace tavrin
