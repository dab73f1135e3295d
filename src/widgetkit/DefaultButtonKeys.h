#pragma once

#include <QObject>

namespace tavrin {

// Return and Enter press the push button that has the keyboard focus, and a dialog's default
// button follows the focus, under every look: the button drawn as the one Return presses is the
// one it presses, as on Linux desktops. Qt does so for the auto-default buttons of a dialog; a
// button made otherwise takes Return under one platform theme (the gtk3 one) and hands it on to
// the window's default button under another (Fusion), so Return with the focus on Cancel could
// press OK. One filter for the whole application, installed once at start-up: each push button
// of a dialog is made auto-default as it is first shown, and Return on a focused push button that
// still does not take it itself (one in a window that is not a dialog) presses that button.
class DefaultButtonKeys : public QObject {
    Q_OBJECT
public:
    // Installs the filter on the application once.
    static void Install();
    static bool IsInstalled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace tavrin
