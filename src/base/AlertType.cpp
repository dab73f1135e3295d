/*
 * Joins a stem for the box's kind and an ending for the appearance, so Stop in the dark gives
 * "stop64lt".
 */
#include "base/AlertType.h"

namespace tavrin {

QString AlertPictureName(AlertType kind, bool darkAppearance)
{
    QString subject;
    switch (kind) {
    case AlertType::Question: subject = QStringLiteral("question64"); break;
    case AlertType::Warning: subject = QStringLiteral("warn64"); break;
    case AlertType::Stop: subject = QStringLiteral("stop64"); break;
    case AlertType::Information:
    // A number cast from outside the enum lands here too.
    default: subject = QStringLiteral("info64"); break;
    }
    return subject + (darkAppearance ? QStringLiteral("lt") : QStringLiteral("dk"));
}

} // namespace tavrin
