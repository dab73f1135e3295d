/*
 * Shows one modal alert; the window is a local that ends with the call.
 */
#include "widgetkit/AlertBox.h"

#include "widgetkit/AlertWindow.h"
#include "widgetkit/ModalSeam.h"

namespace tavrin {

void AlertBox(const QString& message, AlertType type)
{
    AlertWindow box;
    box.SetMessage(message);
    box.SetIcon(type);
    ModalSeam::Exec(box);
}

} // namespace tavrin
