#pragma once

#include <QLabel>
#include <QWidget>

#include <memory>

class QPainter;

namespace tavrin {

class ActivityListController;
class ListSearchField;
class ListView;

// The Activity window: every activity row since start-up, newest on top, with a search field,
// sorting by time or text, row shading and detail tips. A new window is made for every request;
// it deletes itself when closed.
class ActivityWindow : public QWidget {
    Q_OBJECT
public:
    ActivityWindow();
    ~ActivityWindow() override;

    // The canvas's open handler: the search picture for the appearance of this moment.
    void ActivitySearchCanvas_Open(QLabel* canvas);
    // Shades whole rows by index; answers false so the list's own drawing still applies.
    bool ActivityListbox_CellBackgroundPaint(QPainter& g, int row, int column, const QRect& cell);
    // File, Close: closes the window; true means handled.
    bool _FileClose_Action();

    ListSearchField* ActivitySearchField = nullptr;
    QLabel* ActivitySearchCanvas = nullptr;
    ListView* ActivityListbox = nullptr;
    std::unique_ptr<ActivityListController> ActivityController;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceControls();
    void Event_Open();
    void AddMenuHandlers();

    bool mOpened = false;
    // The window's copy of the application's menu bar, above the controls.
    QWidget* mMenuBar = nullptr;
};

} // namespace tavrin
