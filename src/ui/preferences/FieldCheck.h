#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLineEdit;

namespace tavrin {

// The check of one settings field. It runs each time the field loses the focus to another
// control (not when its window merely loses activation or a popup opens, nor when a button or
// check box takes the focus by a click) and again on demand;
// a failure shows the warning box and then gives the focus back to the field, whose text stays
// as typed.
//
// While one check's warning box is open no other check starts: showing the box and giving the
// focus back both move the focus, and two failing fields would otherwise hand the warning back
// and forth.
class FieldCheck : public QObject {
    Q_OBJECT
public:
    // The warning for the field's present text; nothing when the text passes.
    using Test = std::function<std::optional<QString>(const QString& text)>;

    // Watches the field; the check belongs to the field and goes with it.
    FieldCheck(QLineEdit* field, Test test);

    // Runs the check now. False when the field failed (after its warning was closed); true when
    // it passed or when another check is already running.
    bool Run();

    QLineEdit* Field() const { return mField; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* mField;
    Test mTest;
    static inline bool sRunning = false;
};

} // namespace tavrin
