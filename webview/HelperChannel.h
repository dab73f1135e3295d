#pragma once

#include "common/WebViewMessages.h"

#include <QJsonObject>
#include <QObject>

class QSocketNotifier;

// The helper's end of the pipe to the application: messages come on standard input and go out on
// the standard output the helper was started with. Standard output itself is pointed at standard
// error first, so nothing the web engine prints can pass for a message.
class HelperChannel : public QObject {
    Q_OBJECT
public:
    explicit HelperChannel(QObject* parent = nullptr);
    ~HelperChannel() override;

    bool isOpen() const { return mOut >= 0; }
    void send(const QJsonObject& message);

signals:
    void message(const QJsonObject& message);
    // The application closed its end or ended: the helper must go.
    void ended();

private:
    void onReadable();

    int mOut = -1;
    QSocketNotifier* mNotifier = nullptr;
    tavrin::WebViewMessages::LineReader mReader;
};
