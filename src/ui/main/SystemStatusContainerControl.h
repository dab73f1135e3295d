#pragma once

#include "daemonclient/SilenceSource.h"

#include <QVariantMap>
#include <QWidget>

class QGroupBox;
class QLabel;
class QTimer;

namespace tavrin {

// The "System Status" panel beside the main window's pages: send and receive rates, RAM, CPU,
// relay and discovery servers, and the free space of the configured volumes in rotation.
class SystemStatusContainerControl : public QWidget {
    Q_OBJECT
public:
    explicit SystemStatusContainerControl(QWidget* parent = nullptr);

    void SetUploadRate(const QString& rate);
    void SetDownloadRate(const QString& rate);
    void SetCpu(double percent);
    void SetRam(qint64 bytes);
    void SetDiscovery(const QVariantMap& status);
    void SetStatusIcon();
    // The daemon's figures stand for its last answer: while it does not answer they give way to
    // ". . ." and a line that says so; its next answers bring them back.
    void ShowDaemonAnswering(bool answering);
    // The same while the daemon answers but refuses the application's requests, with a line that
    // says so (and why, in its tip).
    void ShowDaemonRefusing(bool refusing);
    // While the daemon does not answer: why it ended, in its own words, why its keeper cannot run
    // it, in the keeper's (outside text made visible by the status), or the path of what is
    // missing of its installation; "" when nothing says. A second line then says that, cut at its
    // start to the panel's width, whole in its tip (with the way back for what is missing).
    void ShowDaemonSilenceReason(const QString& reason, SilenceSource source = SilenceSource::Daemon);
    // While requests are held back from what listens on the daemon's port (not proven the user's
    // daemon): the check's reason, which the line gives in place of a silence ("" when none is).
    void ShowDaemonHeldBack(const QString& why);
    // One tick of the free-disk-space rotation (every 2000 ms).
    void DiskSpaceDisplayTimer_Action();

    qint64 mDiscoveryMethods = 0;
    // The discovery tip as last set, before escaping.
    QString mDiscoveryTip;

    QLabel* UploadRateValue = nullptr;
    QLabel* DownloadRateValue = nullptr;
    QLabel* RamValue = nullptr;
    QLabel* CpuValue = nullptr;
    QLabel* RelayServersValue = nullptr;
    QLabel* DiscoveryServersValues = nullptr;
    QLabel* FreeDiskSpaceLabel = nullptr;
    QLabel* FreeDiskSpaceValue = nullptr;
    // Below the rows, shown only while the daemon does not answer or refuses to.
    QLabel* DaemonSilentLabel = nullptr;
    // The status line: hidden, disabled, nothing writes it.
    QLabel* StatusLabel = nullptr;
    QLabel* StatusCanvas = nullptr;
    QTimer* DiskSpaceDisplayTimer = nullptr;

    // The rotation state, kept once per process; tests start it over.
    static void ResetRotationForTests();

protected:
    void changeEvent(QEvent* event) override;

private:
    // Gives every label of the panel the opaque tint of the group box behind it, so a label whose
    // text changes repaints alone instead of the group box's frame under it.
    void MatchLabelBackgrounds();
    QLabel* AddRow(int top, const QString& caption, const QString& value, QLabel** captionLabel, QLabel** canvas);

    // Widens the caption and figure columns (and the panel) where their texts need it.
    void FitColumnsToTheirTexts();
    // The figures and the line below them for what the daemon last did.
    void ShowDaemonState();

    bool mDaemonAnswering = true;
    bool mDaemonRefusing = false;
    QString mSilenceReason;
    SilenceSource mSilenceSource = SilenceSource::Daemon;
    QString mHeldBack;

    static constexpr int kRows = 7;
    QGroupBox* StatusGroupBox = nullptr;
    QLabel* mCanvases[8] = {};
    QLabel* mCaptions[kRows] = {};
    QLabel* mValues[kRows] = {};
};

} // namespace tavrin
