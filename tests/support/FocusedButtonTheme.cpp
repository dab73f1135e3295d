/*
 * Filters the key events of a window's push buttons and turns Return or Enter into a press and a
 * click, with the button's down state linking the two.
 */
#include "support/FocusedButtonTheme.h"

#include <QKeyEvent>
#include <QPushButton>

FocusedButtonTheme::FocusedButtonTheme(QWidget* window) : QObject(window)
{
    for (QPushButton* button : window->findChildren<QPushButton*>())
        button->installEventFilter(this);
}

bool FocusedButtonTheme::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat())
        return false;
    if (button->isDefault() || button->autoDefault())
        return false;
    // Down on the press, pushed on the release.
    if (event->type() == QEvent::KeyPress) {
        button->setDown(true);
        return true;
    }
    // A release whose press did not reach this button, as when the focus moved in between, does
    // not click.
    if (!button->isDown())
        return false;
    button->setDown(false);
    // The click may run a slot that deletes the button, so nothing touches it afterwards.
    button->click();
    return true;
}
