/*
 * Turns typing into calls of the controller's Filter and ClearFilter. A key press stops the timer
 * and a key release starts it afresh, so the search waits for a pause, while Return and Enter
 * search at once. When the text becomes empty, also through code, textChanged ends the filter
 * without waiting. The controller is called through Guarded, which logs a failure.
 */
#include "ui/widgets/ListSearchField.h"

#include "base/App.h"
#include "common/RuntimeException.h"
#include "ui/widgets/FilteredListController.h"

#include <QKeyEvent>
#include <QTimer>

namespace tavrin {

namespace {

// Runs a call into the controller; a failure is traced instead of leaving the Qt event.
template <typename Call>
void Guarded(const char* where, Call call)
{
    try {
        call();
    } catch (const RuntimeException& e) {
        App::tracelog(QStringLiteral("ERROR: ") + e.Message() + QStringLiteral(" in ") + QLatin1String(where));
    } catch (const std::exception& e) {
        App::tracelog(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()) + QStringLiteral(" in ")
                      + QLatin1String(where));
    }
}

} // namespace

ListSearchField::ListSearchField(QWidget* parent)
    : QLineEdit(parent)
    , typingTimer(new QTimer(this))
{
    typingTimer->setSingleShot(true);
    // Qt's default coarse timer may be off by about 5 percent; this one keeps to the millisecond
    // where the system can.
    typingTimer->setTimerType(Qt::PreciseTimer);
    typingTimer->setInterval(int(TypingInterval));
    connect(typingTimer, &QTimer::timeout, this, [this] { SearchAction(typingTimer); });
    connect(this, &QLineEdit::textChanged, this, &ListSearchField::OnTextChanged);
}

void ListSearchField::DoSearch()
{
    if (!controller)
        return;
    const QString text = this->text().trimmed();
    if (text.isEmpty())
        Guarded("ListSearchField.DoSearch", [this] { controller->ClearFilter(); });
    else
        Guarded("ListSearchField.DoSearch", [this, &text] { controller->Filter(text); });
}

void ListSearchField::SearchAction(QTimer*)
{
    DoSearch();
}

void ListSearchField::ClearControllerFilter()
{
    if (controller)
        Guarded("ListSearchField.ClearFilter", [this] { controller->ClearFilter(); });
}

void ListSearchField::keyPressEvent(QKeyEvent* event)
{
    // Stopped before the key is handled, or a search still pending from the last release could run
    // in the middle of further typing.
    typingTimer->stop();
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        // Clearing a field that is already empty sends no textChanged, so the filter has to be
        // ended directly.
        if (text().isEmpty())
            ClearControllerFilter();
        else
            clear(); // the text change clears the filter
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The key is not passed to QLineEdit, so a dialog around the field does not take it as a
        // press of its default button.
        event->accept();
        DoSearch();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void ListSearchField::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    // Read at every release, so a window may set the interval after making the field.
    typingTimer->start(int(TypingInterval));
}

void ListSearchField::OnTextChanged(const QString& text)
{
    if (!text.isEmpty())
        return;
    // The filter ends right here; a timer left running would only clear it a second time.
    typingTimer->stop();
    ClearControllerFilter();
}

void ListSearchField::showEvent(QShowEvent* event)
{
    QLineEdit::showEvent(event);
    // A widget gets a show event each time it is shown again; the flag makes Open go out for the
    // first one only.
    if (!mOpened) {
        mOpened = true;
        emit Open();
    }
}

} // namespace tavrin
