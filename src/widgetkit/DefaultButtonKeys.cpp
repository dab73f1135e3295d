#include "widgetkit/DefaultButtonKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace tavrin {

namespace {
QPointer<DefaultButtonKeys>& Filter()
{
    static QPointer<DefaultButtonKeys> filter;
    return filter;
}
} // namespace

void DefaultButtonKeys::Install()
{
    if (Filter() || !qApp)
        return;
    Filter() = new DefaultButtonKeys(qApp);
    qApp->installEventFilter(Filter());
}

bool DefaultButtonKeys::IsInstalled()
{
    return !Filter().isNull();
}

bool DefaultButtonKeys::HasDefaultButton(const QWidget* window)
{
    if (!window)
        return false;
    const QList<QPushButton*> buttons = window->findChildren<QPushButton*>();
    return std::any_of(buttons.cbegin(), buttons.cend(),
                       [](const QPushButton* button) { return button->isDefault() && button->isVisible(); });
}

bool DefaultButtonKeys::eventFilter(QObject* watched, QEvent* event)
{
    // Every event of the application passes here: only a key press is looked at any further.
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    auto* button = qobject_cast<QPushButton*>(watched);
    // A default or auto-default button takes Return itself under every theme, as Qt means it to.
    if (!button || button->isDefault() || button->autoDefault())
        return false;
    QWidget* parent = button->parentWidget();
    if (!parent || !HasDefaultButton(button->window()))
        return false;
    QKeyEvent passedOn(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                       key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
    QCoreApplication::sendEvent(parent, &passedOn);
    return true;
}

} // namespace tavrin
