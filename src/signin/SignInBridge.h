#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

namespace tavrin {

class SignInWebView;

// The object that page script reaches through the web channel, as "tavrin.request(method,
// params)". It lives in the script world of the application's own injected script, which the
// page's script cannot reach.
class SignInBridge : public QObject {
    Q_OBJECT
public:
    explicit SignInBridge(SignInWebView& view, QObject* parent = nullptr);

    Q_INVOKABLE QString request(const QString& method, const QVariantList& params);

private:
    SignInWebView& mView;
};

} // namespace tavrin
