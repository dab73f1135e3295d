#include "ui/preferences/FieldCheck.h"

#include "app/App.h"
#include "ui/preferences/PreferenceChecks.h"
#include "ui/widgets/AlertBox.h"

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

FieldCheck::Test FieldCheck::Numeric(QString (*warning)())
{
    return [warning](const QString& text) -> std::optional<QString> {
        if (PreferenceChecks::IsNumeric(text))
            return std::nullopt;
        return warning();
    };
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
    if (watched == mField && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            App::RunGuarded([this] { Run(); });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tavrin
