/*
 * Calls the appearance dark when the palette's window colour has a lightness of 127 or less, out
 * of 255.
 */
#include "widgetkit/Appearance.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>

namespace tavrin {

bool Appearance::SystemDarkAppearance()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace tavrin
