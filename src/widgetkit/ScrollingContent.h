#pragma once

#include <QScrollArea>

namespace tavrin {

// A window's content that scrolls only when the window is smaller than the content needs (as
// on a small screen or at a large scale factor, where the window is capped to the screen). It
// asks its window for the room its content needs, so where that room is there the window looks
// as without it: no frame, no scroll bars, the content resized with the window.
class ScrollingContent : public QScrollArea {
    Q_OBJECT
public:
    // Takes the content over.
    explicit ScrollingContent(QWidget* content, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QSize ContentNeeds() const;
};

} // namespace tavrin
