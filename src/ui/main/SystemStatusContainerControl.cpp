#include "ui/main/SystemStatusContainerControl.h"

#include "base/App.h"
#include "widgetkit/Appearance.h"
#include "widgetkit/FigureLabel.h"
#include "widgetkit/Pictures.h"
#include "common/ByteText.h"
#include "common/ConnectionSettings.h"
#include "common/NilObjectException.h"
#include "platform/OutsideText.h"
#include "common/RuntimeException.h"
#include "config/client/Configuration.h"
#include "config/records/Drive.h"
#include "daemonclient/DaemonTrust.h"
#include "ui/main/StatusPanelText.h"
#include "ui/widgets/ListView.h"

#include <QEvent>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tavrin {

namespace {
qint64 sDiskToShow = 0;
bool sPercentMode = true;

QLabel* PlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Places a label at a size that its text never changes: a new figure then repaints the label
// alone, without asking its parent to lay out again.
void Place(QLabel* label, int left, int top, int width, int height)
{
    label->move(left, top);
    label->setFixedSize(width, height);
}
} // namespace

void SystemStatusContainerControl::ResetRotationForTests()
{
    sDiskToShow = 0;
    sPercentMode = true;
}

SystemStatusContainerControl::SystemStatusContainerControl(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SystemStatusContainer"));
    setFixedSize(300, 306);
    StatusGroupBox = new QGroupBox(QStringLiteral("System Status"), this);
    StatusGroupBox->setGeometry(0, 0, 300, 304);

    QLabel* caption = nullptr;
    UploadRateValue = AddRow(36, QStringLiteral("Send Rate"), QStringLiteral(". . ."), &caption, &mCanvases[0]);
    DownloadRateValue = AddRow(68, QStringLiteral("Receive Rate"), QStringLiteral(". . ."), &caption, &mCanvases[1]);
    RamValue = AddRow(100, QStringLiteral("RAM"), QStringLiteral("0 MB"), &caption, &mCanvases[2]);
    CpuValue = AddRow(132, QStringLiteral("CPU"), QStringLiteral("0 %"), &caption, &mCanvases[3]);
    RelayServersValue = AddRow(164, QStringLiteral("Relay Servers"), QStringLiteral("1/1"), &caption, &mCanvases[4]);
    DiscoveryServersValues = AddRow(196, QStringLiteral("Discovery Servers"), QStringLiteral("1/1"), &caption, &mCanvases[5]);
    FreeDiskSpaceValue = AddRow(228, StatusPanelText::kAvailableDiskSpaceLS(), QStringLiteral(". . ."), &FreeDiskSpaceLabel, &mCanvases[6]);
    FreeDiskSpaceLabel->setToolTip(ListView::PlainTip(QStringLiteral("Main drive free disk space.  Secondary volumes not displayed.")));
    DaemonSilentLabel = PlainLabel(StatusPanelText::kDaemonNotAnsweringLS(), StatusGroupBox);
    DaemonSilentLabel->setObjectName(QStringLiteral("DaemonSilentLabel"));
    // Room for a second line below the first: the daemon's reason for ending, when it gave one.
    DaemonSilentLabel->setGeometry(20, 264, 274, 36);
    DaemonSilentLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DaemonSilentLabel->hide();
    FitColumnsToTheirTexts();
    // The status line below the panel's visible area: laid out, hidden and disabled.
    mCanvases[7] = new QLabel(this);
    mCanvases[7]->setObjectName(QStringLiteral("StatusCanvas"));
    mCanvases[7]->setGeometry(44, 452, 20, 20);
    mCanvases[7]->setEnabled(false);
    mCanvases[7]->hide();
    StatusCanvas = mCanvases[7];
    StatusLabel = PlainLabel(QStringLiteral("Starting Morvane"), this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setGeometry(74, 452, 242, 20);
    StatusLabel->setEnabled(false);
    StatusLabel->hide();
    SetStatusIcon();
    MatchLabelBackgrounds();

    DiskSpaceDisplayTimer = new QTimer(this);
    DiskSpaceDisplayTimer->setInterval(2000);
    connect(DiskSpaceDisplayTimer, &QTimer::timeout, this, [this] { DiskSpaceDisplayTimer_Action(); });
    DiskSpaceDisplayTimer->start();
}

void SystemStatusContainerControl::FitColumnsToTheirTexts()
{
    // The captions and figures keep their places where their texts fit; a larger font or another
    // style widens their columns, and the panel with them, rather than cutting a caption off.
    // The widest figure the rows show in practice stands for the figures to come.
    constexpr int kCaptionLeft = 52;
    constexpr int kGap = 12;
    constexpr int kRightMargin = 6;
    const QString widestFigure = QStringLiteral("888.88 Mbps");
    int captionWidth = 130;
    int valueWidth = 100;
    for (int row = 0; row < kRows; ++row) {
        captionWidth = qMax(captionWidth, mCaptions[row]->sizeHint().width());
        valueWidth = qMax(valueWidth, mValues[row]->sizeHint().width());
    }
    const QFontMetrics metrics(mValues[0]->font());
    valueWidth = qMax(valueWidth, metrics.horizontalAdvance(widestFigure) + 2 * mValues[0]->margin() + 2);
    const int valueLeft = kCaptionLeft + captionWidth + kGap;
    for (int row = 0; row < kRows; ++row) {
        Place(mCaptions[row], kCaptionLeft, mCaptions[row]->y(), captionWidth, 20);
        Place(mValues[row], valueLeft, mValues[row]->y(), valueWidth, 20);
    }
    // The line below the rows fits each text it may show.
    int lineWidth = 0;
    const QFontMetrics lineMetrics(DaemonSilentLabel->font());
    for (const QString& line : {StatusPanelText::kDaemonNotAnsweringLS(), StatusPanelText::kDaemonRefusesLS(false),
                                StatusPanelText::kDaemonRefusesLS(true), StatusPanelText::kDaemonHeldBackLS()})
        lineWidth = qMax(lineWidth, lineMetrics.horizontalAdvance(line) + 2 * DaemonSilentLabel->margin() + 2);
    const int width = std::max({300, valueLeft + valueWidth + kRightMargin, DaemonSilentLabel->x() + lineWidth + kRightMargin});
    DaemonSilentLabel->resize(width - kRightMargin - DaemonSilentLabel->x(), DaemonSilentLabel->height());
    StatusGroupBox->resize(width, StatusGroupBox->height());
    setFixedSize(width, height());
}

QLabel* SystemStatusContainerControl::AddRow(int top, const QString& caption, const QString& value, QLabel** captionLabel,
                                             QLabel** canvas)
{
    *canvas = new QLabel(StatusGroupBox);
    Place(*canvas, 20, top, 20, 20);
    // Captions and figures change with every status answer and every turn of the disk row, mostly
    // to texts shown before: each keeps the pictures of its recent texts.
    *captionLabel = new FigureLabel(caption, StatusGroupBox);
    Place(*captionLabel, 52, top, 130, 20);
    QLabel* valueLabel = new FigureLabel(value, StatusGroupBox);
    Place(valueLabel, 194, top, 100, 20);
    const int row = int(std::find(std::begin(mValues), std::end(mValues), nullptr) - std::begin(mValues));
    mCaptions[row] = *captionLabel;
    mValues[row] = valueLabel;
    return valueLabel;
}

void SystemStatusContainerControl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The group box hears of the change after this panel does: read its tint once it has.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        QMetaObject::invokeMethod(this, [this] { MatchLabelBackgrounds(); }, Qt::QueuedConnection);
}

void SystemStatusContainerControl::MatchLabelBackgrounds()
{
    // The group box's frame tints its inside; read that tint where no label lies (the gap
    // between the first two rows), with the window background under it as on the screen.
    QImage image(StatusGroupBox->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    StatusGroupBox->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const QPoint gap(UploadRateValue->geometry().center().x(), UploadRateValue->geometry().bottom() + 6);
    const QColor tint = image.pixelColor(gap);
    if (tint.alpha() != 255)
        return;
    for (QLabel* label : StatusGroupBox->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, tint);
        label->setPalette(palette);
        label->setAutoFillBackground(true);
    }
}

void SystemStatusContainerControl::SetStatusIcon()
{
    const bool dark = tavrin::Appearance::SystemDarkAppearance();
    const char* names[8] = {"upload20", "download20", "memory20", "microchip20", "chartnetwork20", "directions20", "hdd20", "info20"};
    for (int i = 0; i < 8; ++i) {
        if (mCanvases[i])
            mCanvases[i]->setPixmap(pictures::ByName(QString::fromLatin1(names[i]) + (dark ? QStringLiteral("lt") : QStringLiteral("dk"))));
    }
}

void SystemStatusContainerControl::ShowDaemonAnswering(bool answering)
{
    mDaemonAnswering = answering;
    ShowDaemonState();
}

void SystemStatusContainerControl::ShowDaemonRefusing(bool refusing)
{
    mDaemonRefusing = refusing;
    ShowDaemonState();
}

void SystemStatusContainerControl::ShowDaemonSilenceReason(const QString& reason, SilenceSource source)
{
    if (reason == mSilenceReason && source == mSilenceSource)
        return;
    mSilenceReason = reason;
    mSilenceSource = source;
    ShowDaemonState();
}

void SystemStatusContainerControl::ShowDaemonHeldBack(const QString& why)
{
    if (why == mHeldBack)
        return;
    mHeldBack = why;
    ShowDaemonState();
}

void SystemStatusContainerControl::ShowDaemonState()
{
    // A silence says the most recent thing: something not proven the daemon listens on its port
    // and is sent nothing, or the daemon does not answer at all now, and why it ended when it said
    // so, or why its keeper cannot run it.
    const bool keyHeld = !mAPIKey.isEmpty();
    // The reason's end says why ("… Premature end of document", "… not by user id 1000"): it is
    // cut at its start.
    const auto showWhy = [this](const QString& first, const QString& second, const QString& why, const QString& tip) {
        const QFontMetrics metrics(DaemonSilentLabel->font());
        const int room = DaemonSilentLabel->contentsRect().width() - 2 * DaemonSilentLabel->margin()
                         - metrics.horizontalAdvance(second.arg(QString()));
        DaemonSilentLabel->setText(first + QLatin1Char('\n') + second.arg(metrics.elidedText(why, Qt::ElideLeft, room)));
        DaemonSilentLabel->setToolTip(ListView::WrittenTip(tip));
    };
    if (mDaemonAnswering) {
        DaemonSilentLabel->setText(StatusPanelText::kDaemonRefusesLS(keyHeld));
        DaemonSilentLabel->setToolTip(ListView::PlainTip(StatusPanelText::kDaemonRefusesTip(keyHeld)));
    } else if (!mHeldBack.isEmpty()) {
        showWhy(StatusPanelText::kDaemonHeldBackLS(), StatusPanelText::kDaemonHeldBackWhyLS(), OutsideText::Line(mHeldBack),
                DaemonTrust::HeldBackText(mHeldBack));
    } else if ((mSilenceSource == SilenceSource::Missing || mSilenceSource == SilenceSource::Gone
                || mSilenceSource == SilenceSource::Displaced)
               && !mSilenceReason.isEmpty()) {
        // What is missing, or what stands in the profile's place, and what brings it back.
        const QString what = mSilenceSource == SilenceSource::Gone        ? StatusPanelText::kDaemonGoneLS()
                             : mSilenceSource == SilenceSource::Displaced ? StatusPanelText::kDaemonDisplacedLS()
                                                                          : StatusPanelText::kDaemonMissingLS();
        const QString tip = mSilenceSource == SilenceSource::Gone        ? StatusPanelText::kDaemonGoneTip()
                            : mSilenceSource == SilenceSource::Displaced ? StatusPanelText::kDaemonDisplacedTip()
                                                                         : StatusPanelText::kDaemonMissingTip();
        showWhy(StatusPanelText::kDaemonNotAnsweringLS(), what, mSilenceReason,
                StatusPanelText::kDaemonNotAnsweringLS() + QLatin1Char(' ') + what.arg(mSilenceReason) + QLatin1Char('\n') + tip);
    } else if (!mSilenceReason.isEmpty()) {
        const QString ended =
            mSilenceSource == SilenceSource::Keeper ? StatusPanelText::kDaemonKeeperLS() : StatusPanelText::kDaemonEndedLS();
        showWhy(StatusPanelText::kDaemonNotAnsweringLS(), ended, mSilenceReason,
                StatusPanelText::kDaemonNotAnsweringLS() + QLatin1Char(' ') + ended.arg(mSilenceReason));
    } else {
        DaemonSilentLabel->setText(StatusPanelText::kDaemonNotAnsweringLS());
        DaemonSilentLabel->setToolTip(QString());
    }
    const bool current = mDaemonAnswering && !mDaemonRefusing;
    DaemonSilentLabel->setVisible(!current);
    // No poller brings the relay figure: it stands for a daemon that answers, and comes back with it.
    if (current) {
        RelayServersValue->setText(QStringLiteral("1/1"));
        return;
    }
    for (QLabel* figure : {UploadRateValue, DownloadRateValue, RamValue, CpuValue, RelayServersValue, DiscoveryServersValues})
        figure->setText(QStringLiteral(". . ."));
    mDiscoveryTip.clear();
    DiscoveryServersValues->setToolTip(QString());
}

void SystemStatusContainerControl::SetUploadRate(const QString& rate)
{
    UploadRateValue->setText(rate);
}

void SystemStatusContainerControl::SetDownloadRate(const QString& rate)
{
    DownloadRateValue->setText(rate);
}

void SystemStatusContainerControl::SetCpu(double percent)
{
    CpuValue->setText(StatusPanelText::Cpu(percent));
}

void SystemStatusContainerControl::SetRam(qint64 bytes)
{
    RamValue->setText(DataDisplay(double(bytes)));
}

void SystemStatusContainerControl::SetDiscovery(const QVariantMap& status)
{
    const StatusPanelText::Discovery discovery = StatusPanelText::DiscoveryOf(status);
    DiscoveryServersValues->setText(discovery.value);
    if (!discovery.enabled)
        return;
    mDiscoveryMethods = discovery.methods;
    // Most answers bring the tip already set: it is escaped and set again only when it changed.
    if (discovery.tip == mDiscoveryTip)
        return;
    mDiscoveryTip = discovery.tip;
    DiscoveryServersValues->setToolTip(ListView::PlainTip(discovery.tip));
}

void SystemStatusContainerControl::DiskSpaceDisplayTimer_Action()
{
    try {
        const QList<std::shared_ptr<Drive>> drives = Configuration::GetInstance()->drives;
        if (sDiskToShow < 0 || sDiskToShow >= drives.size()) {
            FreeDiskSpaceLabel->setText(StatusPanelText::kAvailableDiskSpaceLS());
            FreeDiskSpaceValue->setText(QStringLiteral(". . ."));
            sDiskToShow = 0;
            sPercentMode = !sPercentMode;
            return;
        }
        const std::shared_ptr<Drive> drive = drives.at(sDiskToShow);
        if (!drive)
            throw NilObjectException(QStringLiteral("No volume record at index ") + QString::number(sDiskToShow));
        QString text;
        if (sPercentMode) {
            const double percent = drive->percentFree();
            if (std::isnan(percent))
                return; // sizes not known yet: try the same volume next tick
            text = StatusPanelText::DiskPercent(percent);
        } else {
            text = StatusPanelText::DiskBytes(drive->bytesFree);
        }
        FreeDiskSpaceValue->setText(text);
        // A volume's name is whatever the one who formatted it gave.
        FreeDiskSpaceLabel->setText(OutsideText::OnItsOwn(drive->name));
        ++sDiskToShow;
    } catch (const RuntimeException& e) {
        App::tracelog(QStringLiteral("ERROR: ") + e.Message() + QStringLiteral(" in SystemStatusContainerControl.DiskSpaceDisplayTimer.Action"));
    } catch (const std::exception& e) {
        App::tracelog(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what())
                      + QStringLiteral(" in SystemStatusContainerControl.DiskSpaceDisplayTimer.Action"));
    }
}

} // namespace tavrin
