#pragma once

#include <QScrollArea>

namespace tavrin {

class WrappingLabel;

// A box's message in the room the box gives it: where the text fits it shows as a plain label,
// and where it does not (a box held to a small screen, a message longer than any box shows) it
// scrolls, its lines wrapped beside the scroll bar. The box's buttons thus keep their place
// whatever the message. It takes no focus: the box's buttons keep the keys.
class ScrollingMessage : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollingMessage(QWidget* parent = nullptr);

    WrappingLabel* Label() const { return mLabel; }
    void SetText(const QString& text);
    // The height the text takes at this width, unscrolled.
    int HeightFor(int width) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The label as wide as the view (less the scroll bar when the text is taller than the view)
    // and as tall as its text.
    void FitLabel();

    WrappingLabel* mLabel;
};

} // namespace tavrin
