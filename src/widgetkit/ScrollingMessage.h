#pragma once

#include <QScrollArea>

namespace tavrin {

class WrappingLabel;

// A box's message in the room the box gives it: where the text fits it shows as a plain label,
// and where it does not (a box held to a small screen, a message longer than any box shows) it
// scrolls, its lines wrapped beside the scroll bar. The box's buttons thus keep their place
// whatever the message. A message that fits takes no focus. One that scrolls is a stop of the
// tab chain, ahead of the buttons, so that a box opens with the keys on it: the arrows, Page Up,
// Page Down, Home and End scroll it, while Return and Escape go on to the box, whose default
// button is still the one Return presses.
class ScrollingMessage : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollingMessage(QWidget* parent = nullptr);

    WrappingLabel* Label() const { return mLabel; }
    void SetText(const QString& text);
    // The height the text takes at this width, unscrolled.
    int HeightFor(int width) const;
    // The text is taller than the view.
    bool Scrolls() const { return mScrolls; }
    // A box calls this as it opens, once its size is settled (a box held to a small screen may
    // scroll only then): a message that scrolls takes the keys.
    void TakeFocusIfItScrolls();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The label as wide as the view (less the scroll bar when the text is taller than the view)
    // and as tall as its text; the area takes the focus only while it scrolls.
    void FitLabel();

    WrappingLabel* mLabel;
    bool mScrolls = false;
};

} // namespace tavrin
