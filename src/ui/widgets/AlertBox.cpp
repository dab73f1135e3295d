/*
 * Shows a message and its icon in an AlertWindow that lives only for this call.
 */
#include "ui/widgets/AlertBox.h"

#include "ui/widgets/AlertWindow.h"
#include "ui/widgets/ModalSeam.h"

namespace tavrin {

void AlertBox(const QString& message, AlertType type)
{
    AlertWindow box;
    box.SetMessage(message);
    box.SetIcon(type);
    ModalSeam::Exec(box);
}

} // namespace tavrin
