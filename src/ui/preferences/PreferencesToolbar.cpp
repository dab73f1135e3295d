/*
 * Builds the row of picture buttons and switches their pictures with the appearance. AddButton
 * keeps each picture's base name as a property of its action, and SetIcons reads it back to form
 * the full name, so a button has to be added through AddButton to get its pictures.
 */
#include "ui/preferences/PreferencesToolbar.h"

#include "widgetkit/Pictures.h"

#include <QAction>
#include <QEvent>

namespace tavrin {

namespace {
const char kPictureProperty[] = "tavrinPicture";
}

PreferencesToolbar::PreferencesToolbar(QWidget* parent)
    : QToolBar(parent)
{
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(32, 32));
    GeneralButton = AddButton(QStringLiteral("GeneralButton"), QStringLiteral("General"), true, QStringLiteral("cog32"));
    // A toggle like the others, so that it shows as pushed while its page is shown.
    IgnoredButton = AddButton(QStringLiteral("IgnoredButton"), QStringLiteral("Ignored"), true,
                              QStringLiteral("devicefolder32"));
    GeneralButton->setChecked(true);
}

QAction* PreferencesToolbar::AddButton(const QString& name, const QString& caption, bool toggle, const QString& picture)
{
    auto* button = new QAction(caption, this);
    button->setObjectName(name);
    button->setEnabled(true);
    button->setCheckable(toggle);
    button->setToolTip(QString());
    button->setProperty(kPictureProperty, picture);
    button->setIcon(QIcon(pictures::ByName(picture + QStringLiteral("lt"))));
    addAction(button);
    // The tool button exists only after addAction. Tooltip events go to that widget, not to the
    // action, so the filter sits on it.
    if (QWidget* widget = widgetForAction(button))
        widget->installEventFilter(this);
    return button;
}

bool PreferencesToolbar::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true swallows the event before the button can show anything.
    if (event->type() == QEvent::ToolTip)
        return true;
    return QToolBar::eventFilter(watched, event);
}

void PreferencesToolbar::SetIcons(bool darkAppearance)
{
    // For the base name "cog32" this gives "cog32lt" when dark and "cog32dk" when light.
    const QString ending = darkAppearance ? QStringLiteral("lt") : QStringLiteral("dk");
    for (QAction* button : actions())
        button->setIcon(QIcon(pictures::ByName(button->property(kPictureProperty).toString() + ending)));
}

} // namespace tavrin
