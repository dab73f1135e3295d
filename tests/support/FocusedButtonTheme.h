#pragma once

#include <QObject>

class QWidget;

// Return and Enter press the push button that has the keyboard focus, as under platform themes
// whose button-press keys hold them beside Space (the gtk3 one). Offscreen tests have no such
// theme: this stands in for it on the buttons of one window, in each button's own key handling,
// that is after the application's event filters, where the theme's rule acts. A default or
// auto-default button keeps Qt's own handling, as it does under such a theme.
class FocusedButtonTheme : public QObject {
public:
    // Watches every push button the window holds now.
    explicit FocusedButtonTheme(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
