/*
 * Builds a dialog whose labels, link and button are children of one content widget, placed by
 * fixed coordinates over a picture. The constructor creates them first and then calls the set-up
 * methods, which need the labels and the line to exist. From then on eventFilter drives the
 * window: it paints the picture on the content widget and turns pointer events on the email label
 * into highlighting and opening a mail link. The line under that label is shown and hidden by
 * moving it, and mPressed carries a press over to its release.
 */
#include "app/AboutWindow.h"

#include "base/App.h"
#include "app/MenuCommands.h"
#include "base/BuildInfo.h"
#include "widgetkit/Pictures.h"
#include "common/ConnectionSettings.h"
#include "common/RuntimeException.h"
#include "platform/CheckedProgram.h"
#include "widgetkit/ExternalOpener.h"
#include "widgetkit/MessageBoxes.h"
#include "widgetkit/ScrollingContent.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// The content is 400 high, so a line moved to y 5000 is clipped away and needs no change to its
// visibility.
constexpr int kLineHiddenTop = 5000;

// Changes a copy of the widget's palette, so that the other colour roles keep their values; QLabel
// draws its text in WindowText.
void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}
} // namespace

// The flags ask for a title bar without its default buttons, which makes the Close button the
// visible way out.
AboutWindow::AboutWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QString());
    setFixedSize(kWidth, kHeight);
    const QColor nearWhite(0xFF, 0xFE, 0xFE);

    // The artwork and what stands on it keep their size; a window capped to a small screen (or a
    // large scale factor) scrolls them, so that Close stays reachable.
    mContent = new QWidget;
    mContent->setObjectName(QStringLiteral("AboutContent"));
    mContent->setFixedSize(kWidth, kHeight);
    // The content is a plain QWidget, so its paint event is handled in eventFilter rather than in
    // a subclass.
    mContent->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new tavrin::ScrollingContent(mContent, this));

    VersionLabel = new QLabel(QStringLiteral("Version"), mContent);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    VersionLabel->setGeometry(20, 232, 560, 20);
    VersionLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    VersionLabel->setTextFormat(Qt::PlainText);
    VersionLabel->setWordWrap(true);
    setTextColour(VersionLabel, nearWhite);

    OKButton = new QPushButton(QStringLiteral("Close"), mContent);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // Ends at x 580 and y 380, which leaves 20 to the right and bottom edges of the 600 by 400
    // content.
    OKButton->setGeometry(500, 360, 80, 20);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    AddressLabel = new QLabel(mContent);
    AddressLabel->setObjectName(QStringLiteral("AddressLabel"));
    AddressLabel->setGeometry(20, 264, 560, 52);
    AddressLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    AddressLabel->setTextFormat(Qt::PlainText);
    AddressLabel->setWordWrap(true);
    AddressLabel->setText(QStringLiteral("\u00A9 2021-2026 tavrin Ltd. All rights reserved.\n"
                                         "Unit 4, Harbour Works, 12 Quay Street\n"
                                         "Leith, Edinburgh EH6 6LX, United Kingdom"));
    setTextColour(AddressLabel, nearWhite);

    EmailLabel = new QLabel(tavrin::MenuCommands::SupportEmailAddress(), mContent);
    EmailLabel->setObjectName(QStringLiteral("EmailLabel1"));
    EmailLabel->setGeometry(227, 328, 146, 20);
    EmailLabel->setAlignment(Qt::AlignCenter);
    EmailLabel->setTextFormat(Qt::PlainText);
    EmailLabel->setAttribute(Qt::WA_Hover);
    // QLabel has no clicked signal, so the link's behaviour is made from the raw events that
    // eventFilter receives.
    EmailLabel->installEventFilter(this);
    setTextColour(EmailLabel, nearWhite);

    EmailUnderline = new QFrame(mContent);
    EmailUnderline->setObjectName(QStringLiteral("Line1"));
    EmailUnderline->setFrameShape(QFrame::NoFrame);
    // With no frame shape, the line shows only as its background fill, in the colour
    // EmailUnderline_Open sets.
    EmailUnderline->setAutoFillBackground(true);

    VersionLabel_Open();
    SetLinkBold(false);
    EmailUnderline_Open();
    OKButton->setFocus();
}

// A path ending in "bin/tavrin.exe" gives "tavrin"; a name without ".exe" comes back unchanged.
QString AboutWindow::ProgramName(const QString& executablePath)
{
    return QFileInfo(executablePath).fileName().remove(QStringLiteral(".exe"));
}

QString AboutWindow::VersionText(const QString& programName, const QString& version, const QDateTime& buildDate,
                                 const QString& daemonVersion)
{
    QString text = programName + QStringLiteral(" v") + version + QStringLiteral(" (")
                   + App::BuildDateShortText(buildDate) + QStringLiteral(")");
    if (!daemonVersion.isEmpty())
        text += QLatin1Char('\n') + QStringLiteral("tavrind v") + daemonVersion;
    return text;
}

void AboutWindow::VersionLabel_Open()
{
    try {
        tavrin::GetTavrindVersion();
    } catch (const tavrin::RuntimeException& e) {
        // A daemon that cannot be run has no version to show; the box still opens.
        App::tracelog(QStringLiteral("AboutWindow: no daemon version: ") + e.Message());
        // The text below is built from this shared value, so one left by an earlier call must not
        // pass for the current version.
        tavrin::tavrindVersion.clear();
        // One that may not run is named to the user: someone else could have put it there.
        if (e.ErrorNumber() == tavrin::platform::CheckedProgram::kDaemonProgramRefused)
            tavrin::MessageBoxes::ShowStop(e.Message());
    }
    const QString text = VersionText(ProgramName(QCoreApplication::applicationFilePath()), App::fullVersionString(),
                                     tavrin::BuildInfo::BuildDate(), tavrin::tavrindVersion);
    // Both layouts end at y 252 (232 + 20 and 216 + 36), so the second line grows upwards and
    // stays clear of the address at 264.
    if (!tavrin::tavrindVersion.isEmpty()) {
        // Room for the second line: 16 points up and 16 taller.
        VersionLabel->setGeometry(20, 216, 560, 36);
    }
    VersionLabel->setText(text);
}

void AboutWindow::EmailUnderline_Open()
{
    EmailUnderline->setGeometry(230, kLineHiddenTop, 140, 1);
    QPalette palette = EmailUnderline->palette();
    // The appearance is read once, while the window is being built.
    palette.setColor(QPalette::Window, App::InDarkMode ? QColor(0xFF, 0xFF, 0xFF) : QColor(0x00, 0x00, 0x00));
    EmailUnderline->setPalette(palette);
}

void AboutWindow::SetLinkBold(bool bold)
{
    QFont font = EmailLabel->font();
    font.setBold(bold);
    EmailLabel->setFont(font);
}

void AboutWindow::EmailLabel_MouseEnter()
{
    SetLinkBold(true);
    EmailUnderline->setGeometry(230, 345, 140, 1);
}

void AboutWindow::EmailLabel_MouseExit()
{
    SetLinkBold(false);
    EmailUnderline->move(EmailUnderline->x(), kLineHiddenTop);
}

// Drops the highlight although the pointer may still be over the label; the next Enter event
// brings it back.
void AboutWindow::EmailLabel_MouseUp()
{
    tavrin::ExternalOpener::OpenLink(QUrl(QStringLiteral("mailto:") + tavrin::MenuCommands::SupportEmailAddress()));
    SetLinkBold(false);
    EmailUnderline->move(EmailUnderline->x(), kLineHiddenTop);
}

bool AboutWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mContent && event->type() == QEvent::Paint) {
        // The artwork under the labels, scrolled with them.
        QPainter painter(mContent);
        // Stretches the picture to the content's size, whatever its own. Returning false lets
        // normal painting go on, and the child widgets are drawn afterwards, on top.
        painter.drawPixmap(mContent->rect(), aboutpartner());
        return false;
    }
    if (watched == EmailLabel) {
        switch (event->type()) {
        case QEvent::Enter:
            EmailLabel_MouseEnter();
            break;
        case QEvent::Leave:
            EmailLabel_MouseExit();
            break;
        case QEvent::MouseButtonPress:
            mPressed = true;
            return true;
        case QEvent::MouseButtonRelease:
            // A release counts only after a press on the label. The flag is cleared before the
            // handler runs, so one press opens the link at most once.
            if (mPressed) {
                mPressed = false;
                App::RunGuarded([this] { EmailLabel_MouseUp(); });
            }
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}
