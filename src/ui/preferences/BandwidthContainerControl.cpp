// placeholder
#include "ui/preferences/BandwidthContainerControl.h"

#include "ui/widgets/SelectablePopupMenu.h"

#include <QCheckBox>
#include <QLineEdit>

#include <cmath>

namespace tavrin {

namespace {
qint64 Kbps(const QLineEdit* field, const SelectablePopupMenu* popup)
{
    bool ok = false;
    const double number = field->text().toDouble(&ok);
    const int row = popup->currentIndex();
    if (!ok || row < 0)
        return 0;
    const double factor = row == 0 ? 1 : row == 1 ? 1000 : 1000000;
    return qint64(std::round(number * factor));
}

SelectablePopupMenu* UnitPopup(QWidget* parent)
{
    auto* popup = new SelectablePopupMenu(parent);
    popup->addItems({QStringLiteral("Kbps"), QStringLiteral("Mbps"), QStringLiteral("Gbps")});
    return popup;
}
} // namespace

BandwidthContainerControl::BandwidthContainerControl(QWidget* parent)
    : QWidget(parent)
    , MaxDownloadField(new QLineEdit(QStringLiteral("0"), this))
    , MaxDownloadPopUp(UnitPopup(this))
    , MaxUploadField(new QLineEdit(QStringLiteral("0"), this))
    , MaxUploadPopUp(UnitPopup(this))
    , LimitLanBandwidthCheckBox(new QCheckBox(QStringLiteral(" Limit Bandwidth in LAN"), this))
{
    resize(560, 136);
    MaxDownloadField->setGeometry(132, 20, 100, 22);
    MaxDownloadPopUp->setGeometry(240, 20, 90, 22);
    MaxUploadField->setGeometry(132, 52, 100, 22);
    MaxUploadPopUp->setGeometry(240, 52, 90, 22);
    LimitLanBandwidthCheckBox->setGeometry(132, 90, 300, 20);
}

bool BandwidthContainerControl::RunChecks()
{
    return true;
}

qint64 BandwidthContainerControl::maxRecvKbps() const
{
    return Kbps(MaxDownloadField, MaxDownloadPopUp);
}

qint64 BandwidthContainerControl::maxSendKbps() const
{
    return Kbps(MaxUploadField, MaxUploadPopUp);
}

} // namespace tavrin
