/*
 * Numbers page script's requests from 1 and passes each on as the view's requested signal.
 */
#include "SignInBridge.h"

#include "WebEngineSignInView.h"

SignInBridge::SignInBridge(WebEngineSignInView& view, QObject* parent) : QObject(parent), mView(view) {}

int SignInBridge::request(const QString& method, const QVariantList& params)
{
    const int id = mNextID++;
    emit mView.requested(id, method, params);
    return id;
}
