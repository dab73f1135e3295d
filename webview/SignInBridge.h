#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

class WebEngineSignInView;

// The object that page script reaches through the web channel, as "tavrin.request(method,
// params)". It lives in the script world of the helper's own injected script, which the page's
// script cannot reach. A request returns its number at once; the application's answer comes
// later through answered().
class SignInBridge : public QObject {
    Q_OBJECT
public:
    explicit SignInBridge(WebEngineSignInView& view, QObject* parent = nullptr);

    Q_INVOKABLE int request(const QString& method, const QVariantList& params);

signals:
    void answered(int id, const QString& value);

private:
    WebEngineSignInView& mView;
    int mNextID = 1;
};
