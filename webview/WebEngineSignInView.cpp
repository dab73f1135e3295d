#include "WebEngineSignInView.h"

#include "ConsolePage.h"
#include "SignInBridge.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace {

constexpr quint32 kBridgeWorld = QWebEngineScript::ApplicationWorld;

// Sets up "tavrinRequest(method, params[, callback])" in the helper's script world. Requests made
// before the channel is ready wait for it; the callback gets the application's answer.
//
// The page's end of the web channel is one for all the documents the page shows in turn, so what
// was meant for a document that has gone reaches the next one: a request sent as the sign-in form
// is left (the e-mail capture sends one on "pagehide") is answered after the next document has
// taken the channel over. That document has no call waiting under that number and had not yet
// asked for the signal, and the channel script fails on both. Each document therefore takes in
// only the answers to its own calls and signals once its channel is set up.
QString BridgeSetupScript()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (file.open(QIODevice::ReadOnly))
        source = QString::fromUtf8(file.readAll());
    source += QStringLiteral(
        "\n(function () {\n"
        "  var pending = [];\n"
        "  var callbacks = {};\n"
        "  var bridge = null;\n"
        "  var channel = null;\n"
        "  var transport = { send: function (data) { qt.webChannelTransport.send(data); } };\n"
        "  qt.webChannelTransport.onmessage = function (message) {\n"
        "    var data = typeof message.data === 'string' ? JSON.parse(message.data) : message.data;\n"
        "    if (data.type === QWebChannelMessageTypes.response\n"
        "        && !Object.prototype.hasOwnProperty.call(channel.execCallbacks, data.id))\n"
        "      return;\n"
        "    if (data.type === QWebChannelMessageTypes.signal && !channel.objects[data.object])\n"
        "      return;\n"
        "    transport.onmessage({ data: data });\n"
        "  };\n"
        "  function send(method, params, callback) {\n"
        "    bridge.request(method, params, function (id) { if (callback) callbacks[id] = callback; });\n"
        "  }\n"
        "  window.tavrinRequest = function (method, params, callback) {\n"
        "    if (bridge) send(method, params, callback); else pending.push([method, params, callback]);\n"
        "  };\n"
        "  channel = new QWebChannel(transport, function (channel) {\n"
        "    bridge = channel.objects.tavrin;\n"
        "    bridge.answered.connect(function (id, value) {\n"
        "      var callback = callbacks[id];\n"
        "      delete callbacks[id];\n"
        "      if (callback) callback(value);\n"
        "    });\n"
        "    pending.forEach(function (r) { send(r[0], r[1], r[2]); });\n"
        "    pending = [];\n"
        "  });\n"
        "})();\n");
    return source;
}

} // namespace

WebEngineSignInView::WebEngineSignInView(QWidget* parentWidget, QObject* parent) : QObject(parent)
{
    mProfile = new QWebEngineProfile(this);
    mPage = new ConsolePage(mProfile);
    mWidget = new QWebEngineView(parentWidget);
    mWidget->setPage(mPage);

    mBridge = new SignInBridge(*this, this);
    auto* channel = new QWebChannel(mPage);
    channel->registerObject(QStringLiteral("tavrin"), mBridge);
    mPage->setWebChannel(channel, kBridgeWorld);

    QWebEngineScript setup;
    setup.setName(QStringLiteral("tavrin-bridge"));
    setup.setSourceCode(BridgeSetupScript());
    setup.setInjectionPoint(QWebEngineScript::DocumentCreation);
    setup.setWorldId(kBridgeWorld);
    setup.setRunsOnSubFrames(false);
    mPage->scripts().insert(setup);

    connect(mPage, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            emit documentBegin(info.url());
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            emit documentComplete(info.url());
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            // -3 is a load cut short by a newer one (a restart): not a failure.
            if (info.errorCode() != -3)
                emit loadError(info.errorCode(), info.errorString());
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            // Replaced by a newer load (a restart): not a failure.
            break;
        }
    });
    connect(mPage, &QWebEnginePage::titleChanged, this, &WebEngineSignInView::titleChanged);
}

WebEngineSignInView::~WebEngineSignInView()
{
    // The view and the page must go before their profile.
    delete mWidget.data();
    delete mPage;
}

void WebEngineSignInView::setUserAgent(const QString& userAgent)
{
    mProfile->setHttpUserAgent(userAgent);
}

void WebEngineSignInView::load(const QUrl& url)
{
    mPage->load(url);
}

QUrl WebEngineSignInView::url() const
{
    return mPage->url();
}

void WebEngineSignInView::runJavaScript(const QString& script)
{
    mPage->runJavaScript(script, kBridgeWorld);
}

void WebEngineSignInView::answer(int id, const QString& value)
{
    emit mBridge->answered(id, value);
}
