#pragma once

#include "base/AlertType.h"

#include <QString>

namespace tavrin {

// A one-button alert with the kind's picture (the settings panels' validation warnings). Returns
// when the user has closed it; looks the same as MessageBoxes::ShowAlert.
void AlertBox(const QString& message, AlertType type);

} // namespace tavrin
