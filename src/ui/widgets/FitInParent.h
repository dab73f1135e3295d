#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tavrin {

// Keeps a control inside its parent: its height never reaches past the parent's bottom edge,
// whatever size the parent is given later. A group box laid out taller than the panel that holds
// it (112 in 110) would otherwise lose its bottom frame to the parent's clipping; it keeps its
// laid-out height wherever the panel has room for it.
class FitInParent : public QObject {
    Q_OBJECT
public:
    // The control's current height is the one it keeps where there is room.
    static void Install(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FitInParent(QWidget* control, int height);
    void Fit();

    QPointer<QWidget> mControl;
    int mHeight;
};

} // namespace tavrin
