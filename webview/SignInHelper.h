#pragma once

#include <QJsonObject>
#include <QObject>

class SignInWindow;

// The helper's side of the sign-in: shows the sign-in window, does what the application's
// messages ask of it and reports what the page does. The window's close button ends the helper
// with "closed"; the application's "close" ends it quietly.
class SignInHelper : public QObject {
    Q_OBJECT
public:
    explicit SignInHelper(QObject* parent = nullptr);
    ~SignInHelper() override;

    SignInWindow& window() const { return *mWindow; }
    void show();
    void handle(const QJsonObject& message);

signals:
    void send(const QJsonObject& message);
    // The window has closed; the helper is done.
    void finished();

private:
    SignInWindow* mWindow = nullptr;
    bool mClosing = false;
};
