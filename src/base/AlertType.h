#pragma once

#include <QString>
#include <QtGlobal>

namespace tavrin {

// The kind of a message box; it selects the box's picture. Any other value shows as information.
enum class AlertType : qint64 {
    Information = 0,
    Question = 1,
    Warning = 2,
    Stop = 3,
};

// The picture name of a kind for the given appearance: the light-coloured ("lt") drawing in the
// dark appearance, the dark-coloured ("dk") one in the light appearance, e.g. "warn64dk".
QString AlertPictureName(AlertType kind, bool darkAppearance);

} // namespace tavrin
