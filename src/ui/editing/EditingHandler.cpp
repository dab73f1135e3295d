/*
 * Runs a window's action so that a RuntimeException is traced with the action's name and shown as
 * a warning, while other exceptions pass on to App::RunGuarded.
 */
#include "ui/editing/EditingHandler.h"

#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "common/RuntimeException.h"

namespace tavrin {

void EditingHandler::Run(const QString& where, const std::function<void()>& handler)
{
    App::RunGuarded([&where, &handler] {
        try {
            handler();
        } catch (const RuntimeException& e) {
            App::tracelog(QStringLiteral("ERROR: ") + e.Message() + QStringLiteral(" in ") + where);
            tavrin::MessageBoxes::ShowWarning(e.Message());
        }
    });
}

} // namespace tavrin
