#pragma once

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QPushButton;
class QTimer;

// The small window that start-up shows while it waits for the daemon: what it waits for, for
// how long so far, and a Quit button. Not modal: the event loop goes on behind it. At rest
// between its ticks, once a second.
class StartupWaitWindow : public QDialog {
    Q_OBJECT
public:
    explicit StartupWaitWindow(const QString& waitingFor, QWidget* parent = nullptr);

    // The bar fills once a second, step by step, and starts again.
    static constexpr int kBusySteps = 10;

    QLabel* Message() const { return mMessage; }

signals:
    void quitRequested();

private:
    QLabel* mMessage = nullptr;
    QLabel* mElapsed = nullptr;
    QPushButton* mQuit = nullptr;
    QTimer* mTick = nullptr;
    QElapsedTimer mSince;
};
