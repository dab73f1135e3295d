// placeholder
#include "ui/preferences/DiskUseContainerControl.h"

#include "ui/widgets/SelectablePopupMenu.h"

#include <QLineEdit>

namespace tavrin {

DiskUseContainerControl::DiskUseContainerControl(QWidget* parent)
    : QWidget(parent)
    , MinDiskSpaceField(new QLineEdit(QStringLiteral("10"), this))
    , MinDiskSpaceSystemUnitPopupMenu(new SelectablePopupMenu(this))
    , DefaultPathTextField(new QLineEdit(this))
{
    resize(560, 110);
    MinDiskSpaceSystemUnitPopupMenu->addItems(
        {QStringLiteral("%"), QStringLiteral("kB"), QStringLiteral("MB"), QStringLiteral("GB"), QStringLiteral("TB")});
    DefaultPathTextField->setReadOnly(true);
    MinDiskSpaceField->setGeometry(132, 20, 100, 22);
    MinDiskSpaceSystemUnitPopupMenu->setGeometry(240, 20, 90, 22);
    DefaultPathTextField->setGeometry(132, 60, 400, 22);
}

bool DiskUseContainerControl::RunChecks()
{
    return true;
}

} // namespace tavrin
