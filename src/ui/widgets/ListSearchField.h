#pragma once

#include <QLineEdit>
#include <QPointer>

class QTimer;

namespace tavrin {

class FilteredListController;

// The search field above a list. It filters the list through its controller once the user has
// paused for TypingInterval ms after releasing a key, at once on Return or Enter, and clears
// the filter on Escape or when the text becomes empty. The filter text is the field's text
// without leading and trailing white space; a text of blanks only clears the filter.
// The window sets controller before the user can type; a field without one does nothing.
class ListSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit ListSearchField(QWidget* parent = nullptr);

    // Applies the field's text to the controller now.
    virtual void DoSearch();
    // The typing timer's action.
    virtual void SearchAction(QTimer* timer);

    QPointer<FilteredListController> controller;
    // Milliseconds from the last key release to the filtering.
    qint64 TypingInterval = 250;
    QTimer* typingTimer = nullptr;

signals:
    void Open();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void OnTextChanged(const QString& text);
    void ClearControllerFilter();

    bool mOpened = false;
};

} // namespace tavrin
