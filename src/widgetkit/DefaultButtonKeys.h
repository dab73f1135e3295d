#pragma once

#include <QObject>

class QWidget;

namespace tavrin {

// Return and Enter press a window's default button wherever the keyboard focus is, under every
// platform theme. Qt hands them to the default button unless the focused button is an auto-default
// one, but some platform themes (the gtk3 one, as on GNOME desktops) make them press whatever
// button has the focus: Return with the focus on Cancel cancelled the quit box. One filter for the
// whole application sends those keys on from such a button as if the button had ignored them, so
// the window's own handling presses its default button.
class DefaultButtonKeys : public QObject {
    Q_OBJECT
public:
    // Installs the filter once; each window with a default button calls it as it is made.
    static void Install();
    static bool IsInstalled();

    // The window has a default push button on show.
    static bool HasDefaultButton(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace tavrin
