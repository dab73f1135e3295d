#pragma once

#include <QToolBar>

class QAction;

namespace tavrin {

// What the two preferences toolbars share. Each button is a QAction whose object name is
// its item name ("GeneralButton" ...), which the window maps to a page. Toggle buttons are
// checkable; Ignored is a plain push button. Every button starts with its light picture and
// General pushed; SetIcons picks the pictures for an appearance.
class PreferencesToolbar : public QToolBar {
    Q_OBJECT
public:
    // Gives every button its "lt" picture in the dark appearance, else its "dk" picture.
    void SetIcons(bool darkAppearance);

    QAction* GeneralButton = nullptr;
    QAction* IgnoredButton = nullptr;

protected:
    explicit PreferencesToolbar(QWidget* parent);
    // The buttons show no tooltip (a Qt button would fall back to its caption).
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Appends a button; picture is the name without its "lt"/"dk" ending.
    QAction* AddButton(const QString& name, const QString& caption, bool toggle, const QString& picture);
};

} // namespace tavrin
