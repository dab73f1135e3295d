#include "ui/preferences/FieldCheck.h"

#include "base/App.h"
#include "widgetkit/AlertBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>

namespace tavrin {

FieldCheck::FieldCheck(QLineEdit* field, Test test)
    : QObject(field)
    , mField(field)
    , mTest(std::move(test))
{
    field->installEventFilter(this);
}

bool FieldCheck::Run()
{
    if (sRunning)
        return true;
    const std::optional<QString> warning = mTest(mField->text());
    if (!warning)
        return true;
    sRunning = true;
    struct Release {
        ~Release() { sRunning = false; }
    } release;
    AlertBox(*warning, AlertType::Warning);
    mField->setFocus(Qt::OtherFocusReason);
    return false;
}

bool FieldCheck::eventFilter(QObject* watched, QEvent* event)
{
    // A field taken out of use (while the daemon's settings cannot be read) holds nothing to check.
    if (watched == mField && event->type() == QEvent::FocusOut && mField->isEnabled()) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A button or check box that is clicked takes the focus here but not on the desktop the
        // panels were designed for, where "Cancel" closes without a word about the field; the
        // window's OK runs the checks itself.
        const bool clickedButton = reason == Qt::MouseFocusReason
                                   && qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && !clickedButton)
            App::RunGuarded([this] { Run(); });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tavrin
