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

    auto* busy = new QProgressBar(this);
    busy->setRange(0, 0);
    busy->setTextVisible(false);

    mElapsed = new QLabel(this);
    mElapsed->setObjectName(QStringLiteral("Elapsed"));
    mElapsed->setTextFormat(Qt::PlainText);

    mQuit = new QPushButton(QStringLiteral("Quit"), this);
    mQuit->setObjectName(QStringLiteral("QuitButton"));
    mQuit->setAutoDefault(false);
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
    connect(mTick, &QTimer::timeout, this, [this] {
        mElapsed->setText(QStringLiteral("Waiting for %1 s").arg(mSince.elapsed() / 1000));
    });
    mTick->start();
    mElapsed->setText(QStringLiteral("Waiting for 0 s"));
}
