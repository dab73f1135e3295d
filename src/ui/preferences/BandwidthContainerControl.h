#pragma once

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace tavrin {

class FieldCheck;
class SelectablePopupMenu;

// The Bandwidth panel: the upload (send) and download (receive) limits, each a number with a
// unit row ("Kbps", "Mbps", "Gbps"; decimal factors), and whether the limits apply on the LAN.
// The limits are read back in Kbps, computed from the controls on every read; a text that is
// not a number or a popup without a row gives 0, which the daemon takes as no limit, so the
// window checks the fields again before it reads them.
class BandwidthContainerControl : public QWidget {
    Q_OBJECT
public:
    explicit BandwidthContainerControl(QWidget* parent = nullptr);

    QGroupBox* const BandwidthGroupBox;
    QLabel* const MaxUploadLabel;
    QLineEdit* const MaxUploadField;
    SelectablePopupMenu* const MaxUploadPopUp;
    QLabel* const MaxDownloadLabel;
    QLineEdit* const MaxDownloadField;
    SelectablePopupMenu* const MaxDownloadPopUp;
    QCheckBox* const LimitLanBandwidthCheckBox;

    // The limits in Kbps, rounded half away from zero.
    qint64 maxSendKbps() const;
    qint64 maxRecvKbps() const;

    // Runs the field checks again (upload, then download); false after the first failure's
    // warning.
    bool RunChecks();

    static QString kMaxUploadRequiresNumericLS();
    static QString kMaxDownloadRequiresNumericLS();
    static QString kMaxUploadNegativeLS();
    static QString kMaxDownloadNegativeLS();
    static QString kMaxUploadTooLargeLS();
    static QString kMaxDownloadTooLargeLS();

private:
    FieldCheck* mUploadCheck;
    FieldCheck* mDownloadCheck;
};

} // namespace tavrin
