/*
 * One filter object, a child of the control, listens to both the control and its parent. The
 * parent's resize or show and the control's own move lead to Fit, which works out the height from
 * the room below the control's top.
 */
#include "ui/widgets/FitInParent.h"

#include <QEvent>

namespace tavrin {

FitInParent::FitInParent(QWidget* control, int height)
    : QObject(control)
    , mControl(control)
    , mHeight(height)
{
}

void FitInParent::Install(QWidget* control)
{
    if (!control || !control->parentWidget())
        return;
    auto* fit = new FitInParent(control, control->height());
    control->parentWidget()->installEventFilter(fit);
    control->installEventFilter(fit);
    fit->Fit();
}

bool FitInParent::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The control's own Resize is not among the triggers, so the resize made in Fit does not call
    // Fit again.
    const bool parentChanged = watched != mControl && (type == QEvent::Resize || type == QEvent::Show);
    const bool moved = watched == mControl && type == QEvent::Move;
    if (parentChanged || moved)
        Fit();
    return QObject::eventFilter(watched, event);
}

void FitInParent::Fit()
{
    if (!mControl || !mControl->parentWidget())
        return;
    const int room = mControl->parentWidget()->height() - mControl->y();
    // A kept height of 112 at y 10 in a parent 110 high gives 100; a control that starts below the
    // parent's bottom edge gets 0, not a negative height.
    const int height = qMax(0, qMin(mHeight, room));
    if (mControl->height() != height)
        mControl->resize(mControl->width(), height);
}

} // namespace tavrin
