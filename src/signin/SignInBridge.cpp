/*
 * Passes a script's request to the view and returns its answer; the view must outlive the bridge.
 */
#include "signin/SignInBridge.h"

#include "signin/SignInWebView.h"

namespace tavrin {

SignInBridge::SignInBridge(SignInWebView& view, QObject* parent) : QObject(parent), mView(view) {}

QString SignInBridge::request(const QString& method, const QVariantList& params)
{
    return mView.deliverRequest(method, params);
}

} // namespace tavrin
