#include "widgetkit/DefaultButtonKeys.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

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

bool DefaultButtonKeys::eventFilter(QObject* watched, QEvent* event)
{
    // Every event of the application passes here: only two kinds are looked at any further.
    const QEvent::Type type = event->type();
    if (type == QEvent::Polish) {
        // Sent once, before a widget is first shown, after its window has set it up.
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button && !button->autoDefault() && qobject_cast<QDialog*>(button->window()))
            button->setAutoDefault(true);
        return false;
    }
    if (type != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // A key goes to the focus widget first: a button here is the one that has the focus.
    auto* button = qobject_cast<QPushButton*>(watched);
    // A default or auto-default button takes Return itself, as Qt means it to.
    if (!button || button->isDefault() || button->autoDefault() || !button->isEnabled())
        return false;
    // Pushed once per press, as an auto-default button is; a held key does not repeat it.
    if (!key->isAutoRepeat())
        button->click();
    return true;
}

} // namespace tavrin
