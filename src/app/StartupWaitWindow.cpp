#include "app/StartupWaitWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

StartupWaitWindow::StartupWaitWindow(const QString& waitingFor, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("StartupWaitWindow"));
    setWindowTitle(QStringLiteral("tavrin is starting"));
    setModal(false);
    setMinimumWidth(520);

    mMessage = new QLabel(waitingFor, this);
    mMessage->setObjectName(QStringLiteral("Message"));
    mMessage->setTextFormat(Qt::PlainText);
    mMessage->setWordWrap(true);

    // A bar that shows the wait goes on, stepped by the window's tick: a style's busy bar
    // animates many times a second for as long as the wait lasts, boxes over it included.
    auto* busy = new QProgressBar(this);
    busy->setObjectName(QStringLiteral("Busy"));
    busy->setRange(0, kBusySteps);
    busy->setValue(0);
    busy->setTextVisible(false);

    mElapsed = new QLabel(this);
    mElapsed->setObjectName(QStringLiteral("Elapsed"));
    mElapsed->setTextFormat(Qt::PlainText);

    mQuit = new QPushButton(QStringLiteral("Quit"), this);
    mQuit->setObjectName(QStringLiteral("QuitButton"));
    // Never the window's default, nor focused as it shows: the window comes back as a box's Try
    // Again goes, and a Return typed for the box (held, or typed twice) must not quit the start.
    // A click or Escape quits.
    mQuit->setFocusPolicy(Qt::NoFocus);
    connect(mQuit, &QPushButton::clicked, this, &StartupWaitWindow::quitRequested);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(mElapsed, 1);
    buttons->addWidget(mQuit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mMessage);
    layout->addWidget(busy);
    layout->addLayout(buttons);

    mSince.start();
    mTick = new QTimer(this);
    mTick->setInterval(1000);
    connect(mTick, &QTimer::timeout, this, [this, busy] {
        const qint64 seconds = mSince.elapsed() / 1000;
        mElapsed->setText(QStringLiteral("Waiting for %1 s").arg(seconds));
        busy->setValue(int(seconds % (kBusySteps + 1)));
    });
    mTick->start();
    mElapsed->setText(QStringLiteral("Waiting for 0 s"));
}
