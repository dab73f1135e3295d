#pragma once

#include <QPointer>
#include <QWidget>

class QAction;

namespace tavrin {

class PreferencesToolbar;
class PreferencesWindow;

// The carrier of a preferences toolbar: it holds the toolbar as tb, picks its pictures for the
// appearance when it opens and pushes General, and passes every click to the window unless the
// window is setting the pushed states itself (TogglingToolButtons).
class PreferencesToolbarContainer : public QWidget {
    Q_OBJECT
public:
    QPointer<PreferencesWindow> prefsWindow;
    PreferencesToolbar* toolbar() const { return mToolbar; }

    // The toolbar opens: pictures for the system appearance now, General pushed.
    void tb_Open(PreferencesToolbar* toolbar);
    // A click on a button of the toolbar.
    void tb_Action(PreferencesToolbar* toolbar, QAction* item);

protected:
    PreferencesToolbarContainer(PreferencesToolbar* toolbar, QWidget* parent);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PreferencesToolbar* mToolbar;
    bool mOpened = false;
};

} // namespace tavrin
