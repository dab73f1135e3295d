#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace tavrin::keeper {

// SIGTERM and SIGINT (stop) and SIGUSR1 (start the program now) as events of the loop: a handler
// only writes a byte into a pipe, which the loop reads. One object in the keeper.
class KeeperSignals : public QObject {
    Q_OBJECT
public:
    explicit KeeperSignals(QObject* parent = nullptr);
    ~KeeperSignals() override;
    // Puts the handlers in place; false when the pipe cannot be made.
    bool Install();

signals:
    void stopAsked();
    void startNowAsked();

private:
    void Read();
    std::unique_ptr<QSocketNotifier> mNotifier;
};

} // namespace tavrin::keeper
