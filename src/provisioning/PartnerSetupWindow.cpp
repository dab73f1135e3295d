#include "provisioning/PartnerSetupWindow.h"

#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "widgetkit/Pictures.h"
#include "common/FolderPathIdentity.h"
#include "common/RuntimeException.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"
#include "provisioning/PartnerSetup.h"
#include "widgetkit/ModalSeam.h"
#include "widgetkit/OKCancelButton.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace tavrin {

namespace {
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(geometry);
    return label;
}
} // namespace

QString PartnerSetupWindow::IntroText()
{
    return QStringLiteral(
        "You are about to share a folder and its entire contents with GlintWerk. By default, a new folder called "
        "\"GlintWerk-Delivery\" will be created on your desktop. If you would like to create the folder somewhere "
        "other than your desktop, or if you would like to use an existing folder instead, click the \"Select "
        "Folder\" button below.");
}

QString PartnerSetupWindow::ConfirmationText()
{
    return QStringLiteral(
        "After you click the \"OK\" button, you will receive an email confirming that your folder has been "
        "successfully connected to GlintWerk. Once the folder connection is complete, any files placed in the "
        "folder will automatically transfer directly to GlintWerk.");
}

QString PartnerSetupWindow::CautionText()
{
    return QStringLiteral(
        "(Please do not move or rename your designated GlintWerk folder unless you first read the instructions in "
        "the FAQ/Tutorial in the Help menu.)");
}

PartnerSetupWindow::PartnerSetupWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GlintWerkSetupWindow"));
    setWindowTitle(QStringLiteral("GlintWerk Setup"));
    // Movable and modal, without close, minimise or maximise buttons; OK and Cancel are the ways out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    setFixedSize(600, 378);

    mCanvas = new QLabel(this);
    mCanvas->setObjectName(QStringLiteral("Canvas1"));
    mCanvas->setGeometry(183, 10, 234, 74);
    mCanvas->setAlignment(Qt::AlignCenter);
    mCanvas->setAttribute(Qt::WA_TranslucentBackground);

    mIntroLabel = makeLabel(this, "Label1", IntroText(), QRect(30, 96, 540, 74));

    mSelectFolderButton = new QPushButton(QStringLiteral("Select Folder"), this);
    mSelectFolderButton->setObjectName(QStringLiteral("selectFolderButton"));
    mSelectFolderButton->setGeometry(30, 182, 120, 20);
    mSelectFolderButton->setAutoDefault(false);

    mTextField = new QLineEdit(this);
    mTextField->setObjectName(QStringLiteral("TextField2"));
    mTextField->setGeometry(162, 181, 380, 22);
    mTextField->setReadOnly(true);

    mConfirmationLabel = makeLabel(this, "Label2", ConfirmationText(), QRect(30, 224, 540, 57));

    mButtons = new OKCancelButton(this);
    mButtons->setObjectName(QStringLiteral("OKCancelButton1"));
    mButtons->setGeometry(358, 324, 212, 52);

    mCautionLabel = makeLabel(this, "Label3", CautionText(), QRect(30, 278, 527, 34));
    QFont small = mCautionLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    mCautionLabel->setFont(small);

    FitTextsToTheirLines();

    setTabOrder(mSelectFolderButton, mTextField);
    setTabOrder(mTextField, mButtons);

    connect(mSelectFolderButton, &QPushButton::clicked, this,
            [this] { App::RunGuarded([this] { selectFolderButton_Action(); }); });
    connect(mButtons, &OKCancelButton::Action, this, [this] { App::RunGuarded([this] { OKCancelButtons_Action(); }); });
    connect(mButtons, &OKCancelButton::CancelAction, this,
            [this] { App::RunGuarded([this] { OKCancelButtons_CancelAction(); }); });
}

void PartnerSetupWindow::FitTextsToTheirLines()
{
    // The texts keep their places where their lines fit; a larger font or another style gives a
    // text the lines it needs and moves what lies below it down by as much, the window growing
    // with it, rather than cutting a line or writing one over the next text.
    int shift = 0;
    const auto fit = [&shift](QLabel* label) {
        label->move(label->x(), label->y() + shift);
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height()) {
            shift += needed - label->height();
            label->resize(label->width(), needed);
        }
    };
    fit(mIntroLabel);
    for (QWidget* control : std::initializer_list<QWidget*>{mSelectFolderButton, mTextField})
        control->move(control->x(), control->y() + shift);
    const int beforeConfirmation = shift;
    fit(mConfirmationLabel);
    // The caution starts below the confirmation's last line.
    const int confirmationEnd = mConfirmationLabel->y() + mConfirmationLabel->heightForWidth(mConfirmationLabel->width());
    const int cautionTop = qMax(mCautionLabel->y() + beforeConfirmation, confirmationEnd + 2);
    shift = cautionTop - mCautionLabel->y();
    fit(mCautionLabel);
    mButtons->move(mButtons->x(), mButtons->y() + shift);
    setFixedSize(width(), height() + shift);
}

void PartnerSetupWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (mOpened)
        return;
    mOpened = true;
    LogoCanvas_Open();
    Event_Open();
}

void PartnerSetupWindow::Event_Open()
{
    SettleFolderName();
}

void PartnerSetupWindow::SettleFolderName()
{
    // What is offered is never a folder that OK would refuse: a folder of another address may be
    // on the usual path already.
    if (mBaseFolderName.isEmpty())
        mBaseFolderName = folderName;
    folderName = PartnerSetup::FreeFolderName(mBaseFolderName);
    // Until a folder is picked the field shows where the default folder will be.
    mTextField->setPlaceholderText(PartnerSetup::DefaultFolderPath(folderName));
    FitFieldToPath();
}

void PartnerSetupWindow::FitFieldToPath()
{
    constexpr int kFieldLeft = 162;
    constexpr int kFieldWidth = 380;
    constexpr int kWindowWidth = 600;
    constexpr int kRightMargin = 30;
    const bool hint = mTextField->text().isEmpty();
    const QString path = hint ? PartnerSetup::DefaultFolderPath(folderName) : mTextField->text();
    // The field's frame, its text margins and the caret's room, as the field draws its text.
    const int frame = mTextField->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, mTextField);
    const QMargins margins = mTextField->textMargins();
    const int chrome = 2 * frame + margins.left() + margins.right() + 2 * 2 + 2;
    const int needed = mTextField->fontMetrics().horizontalAdvance(path) + chrome;
    int widest = kWindowWidth - kFieldLeft - kRightMargin;
    if (const QScreen* shown = screen())
        widest = qMax(widest, shown->availableGeometry().width() - 2 * kRightMargin - kFieldLeft - kRightMargin);
    const int width = qBound(kFieldWidth, needed, qMax(kFieldWidth, widest));
    mTextField->resize(width, mTextField->height());
    setFixedSize(qMax(kWindowWidth, kFieldLeft + width + kRightMargin), height());
    if (needed <= width) {
        mTextField->setToolTip(QString());
        if (hint)
            mTextField->setPlaceholderText(path);
        return;
    }
    // Longer than the screen allows: both ends show, the folder's own name among them, and the
    // whole path is the field's tip.
    mTextField->setToolTip(QStringLiteral("<p style=\"white-space:pre\">") + path.toHtmlEscaped() + QStringLiteral("</p>"));
    if (hint)
        mTextField->setPlaceholderText(mTextField->fontMetrics().elidedText(path, Qt::ElideMiddle, width - chrome));
    else
        mTextField->setCursorPosition(int(path.size()));
}

void PartnerSetupWindow::LogoCanvas_Open()
{
    // Chosen once; a later change of appearance keeps the logo.
    mCanvas->setPixmap(App::InDarkMode ? ::mainwindowpartnerdk() : ::mainwindowpartnerlt());
}

void PartnerSetupWindow::selectFolderButton_Action()
{
    FolderRequest request;
    request.title = QStringLiteral("Select or create GlintWerk folder");
    request.prompt = request.title;
    request.actionCaption = QStringLiteral("Select");
    request.startFolder = platform::SpecialFolders::Desktop();
    SettleFolderName();
    request.suggestedName = folderName;
    // A folder dialog selects only folders that exist: the suggested one is made for it, so that
    // Select takes it as offered; it goes again unless it is chosen.
    const QString suggested = PartnerSetup::DefaultFolderPath(folderName);
    if (!QFileInfo::exists(suggested) && platform::PrivateFiles::MakeFolderChain(suggested) == 0)
        mMadeFolder = suggested;
    const QString picked = ModalSeam::ChooseFolder(this, request);
    if (picked.isEmpty() || !QFileInfo(picked).isDir()) {
        if (!(userChoseFolder && FolderPathIdentity::Same(folder, mMadeFolder)))
            RemoveMadeFolder();
        return;
    }
    const QString refusal = PartnerSetup::RefusedDeliveryFolder(picked);
    if (!refusal.isEmpty()) {
        if (!(userChoseFolder && FolderPathIdentity::Same(folder, mMadeFolder)))
            RemoveMadeFolder();
        tavrin::MessageBoxes::ShowWarning(refusal);
        return;
    }
    userChoseFolder = true;
    folder = QFileInfo(picked).absoluteFilePath();
    mTextField->setText(folder);
    FitFieldToPath();
    if (!FolderPathIdentity::Same(folder, mMadeFolder))
        RemoveMadeFolder();
}

void PartnerSetupWindow::RemoveMadeFolder()
{
    // Only while empty: whatever the user put in it stays.
    if (!mMadeFolder.isEmpty())
        QDir().rmdir(mMadeFolder);
    mMadeFolder.clear();
}

void PartnerSetupWindow::OKCancelButtons_Action()
{
    QString problem;
    bool chooseAnother = false;
    try {
        problem = PartnerSetup::AcceptFolder(userChoseFolder, folder, folderName, &chooseAnother);
    } catch (const RuntimeException& error) {
        App::tracelog(QStringLiteral("GlintWerkSetupWindow.OKCancelButton1_Action: ") + error.ClassName()
                      + QStringLiteral(" ") + error.Message());
        problem = QStringLiteral("The daemon's configuration could not be read: ") + error.Message();
    }
    if (!problem.isEmpty()) {
        tavrin::MessageBoxes::ShowWarning(problem);
        // The folder cannot be used: offer the choice of another one at once.
        if (chooseAnother)
            selectFolderButton_Action();
        return;
    }
    mMadeFolder.clear();
    done(QDialog::Accepted);
}

void PartnerSetupWindow::OKCancelButtons_CancelAction()
{
    // Cancel leaves the desktop as it was.
    RemoveMadeFolder();
    done(QDialog::Rejected);
}

void PartnerSetupWindow::reject()
{
    OKCancelButtons_CancelAction();
}

} // namespace tavrin
