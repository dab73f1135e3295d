// placeholder
#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace tavrin {

class SelectablePopupMenu;

// Stand-in for the Bandwidth panel until the real one lands: only the fields the preferences
// window reads and writes.
class BandwidthContainerControl : public QWidget {
    Q_OBJECT
public:
    explicit BandwidthContainerControl(QWidget* parent = nullptr);
    bool RunChecks();

    // The field's number in Kbps by the selected unit row; 0 without a number or a row.
    qint64 maxRecvKbps() const;
    qint64 maxSendKbps() const;

    QLineEdit* MaxDownloadField = nullptr;
    SelectablePopupMenu* MaxDownloadPopUp = nullptr;
    QLineEdit* MaxUploadField = nullptr;
    SelectablePopupMenu* MaxUploadPopUp = nullptr;
    QCheckBox* LimitLanBandwidthCheckBox = nullptr;
};

} // namespace tavrin
