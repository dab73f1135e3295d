#include "SignInPages.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace {

QByteArray htmlEscaped(const QString& text)
{
    return text.toHtmlEscaped().toUtf8();
}

// A value placed inside a quoted script string: everything but plain letters, digits and a few
// harmless signs becomes a \u escape, so no quote, backslash, line end or "</script>" survives.
QByteArray scriptStringEscaped(const QString& text)
{
    QByteArray escaped;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '@'
                           || u == '.' || u == '-' || u == '_' || u == '+' || u == ' ';
        if (plain)
            escaped += char(u);
        else
            escaped += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
    }
    return escaped;
}

QHttpServerResponse html(const QByteArray& body)
{
    QHttpServerResponse response(QByteArrayLiteral("text/html; charset=utf-8"), body);
    response.addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    return response;
}

} // namespace

SignInPages::SignInPages(QObject* parent) : QObject(parent) {}

QString SignInPages::issueToken(const QString& email)
{
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    const QString token =
        QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    mIssued.insert(token, Issued{email, {}});
    return token;
}

QHttpServerResponse SignInPages::verify(const QHttpServerRequest& request)
{
    const QJsonObject asked = QJsonDocument::fromJson(request.body()).object();
    const QString token = asked.value(QStringLiteral("token")).toString();
    const QString device = asked.value(QStringLiteral("device")).toString();
    if (token.isEmpty() || device.isEmpty())
        return QHttpServerResponse(QJsonObject{{QStringLiteral("error"), QStringLiteral("token and device needed")}},
                                   QHttpServerResponder::StatusCode::BadRequest);
    auto issued = mIssued.find(token);
    if (issued == mIssued.end() || (!issued->device.isEmpty() && issued->device != device))
        return QHttpServerResponse(QJsonObject{{QStringLiteral("trusted"), false}},
                                   QHttpServerResponder::StatusCode::Forbidden);
    issued->device = device;
    return QHttpServerResponse(QJsonObject{{QStringLiteral("trusted"), true}, {QStringLiteral("email"), issued->email}});
}

QByteArray SignInPages::formPage(const QString& message) const
{
    QByteArray page = QByteArrayLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>tavrin - Log In</title>\n"
        "<style>body{font-family:sans-serif;margin:40px}label{display:block;margin-top:12px}"
        "input{width:280px;padding:4px}.msg{color:#b00}</style></head>\n"
        "<body><h1>Log In</h1>\n");
    if (!message.isEmpty())
        page += "<p class=\"msg\">" + htmlEscaped(message) + "</p>\n";
    page += QByteArrayLiteral(
        "<form id=\"signin\" method=\"post\" action=\"/device/auth/signin\">\n"
        "<label>E-mail <input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"username\"></label>\n"
        "<label>Password <input id=\"password\" name=\"password\" type=\"password\"></label>\n"
        "<p><button id=\"signin-button\" type=\"submit\">Log In</button></p>\n"
        "</form>\n");
    if (mAutoSignIn) {
        // As long after loading as a person takes to type an address and a password (a second
        // and a half was too quick for a loaded machine, where the application's e-mail capture
        // comes half a second after the form's title and two hand-overs to and from the helper);
        // focus and blur as a person would, so the capture sees the address.
        page += "<script>\nsetTimeout(function () {\n"
                "  var field = document.getElementById('email');\n"
                "  field.focus();\n"
                "  field.value = '" + scriptStringEscaped(mDemoEmail) + "';\n"
                "  document.getElementById('password').value = 'demo';\n"
                "  field.blur();\n"
                "  document.getElementById('signin').submit();\n"
                "}, 3000);\n</script>\n";
    }
    page += QByteArrayLiteral("</body></html>\n");
    return page;
}

QByteArray SignInPages::tokenPage(const QString& token, const QString& email)
{
    QByteArray page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>deviceTokenReady:"
                      + htmlEscaped(token) + "</title></head>\n<body><p>Signed in";
    if (!email.isEmpty())
        page += " as " + htmlEscaped(email);
    page += ".</p></body></html>\n";
    return page;
}

void SignInPages::record(const QHttpServerRequest& request)
{
    QString method;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get: method = QStringLiteral("GET"); break;
    case QHttpServerRequest::Method::Post: method = QStringLiteral("POST"); break;
    default: method = QStringLiteral("OTHER"); break;
    }
    const QUrl url = request.url();
    mRequests.append(QJsonObject{
        {QStringLiteral("method"), method},
        {QStringLiteral("path"), url.path()},
        {QStringLiteral("query"), url.query(QUrl::FullyEncoded)},
        {QStringLiteral("host"), QString::fromUtf8(request.value(QByteArrayLiteral("Host")))},
        {QStringLiteral("userAgent"), QString::fromUtf8(request.value(QByteArrayLiteral("User-Agent")))},
    });
}

void SignInPages::addRoutes(QHttpServer& server)
{
    // The logout page ends the previous session and leads on to the form.
    server.route(QStringLiteral("/device/auth/logout/"), [this](const QHttpServerRequest& request) {
        record(request);
        QHttpServerResponse response(QHttpServerResponder::StatusCode::Found);
        response.addHeader(QByteArrayLiteral("Location"), QByteArrayLiteral("/device/auth"));
        response.addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
        return response;
    });
    server.route(QStringLiteral("/device/auth"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request) {
                     record(request);
                     return html(formPage());
                 });
    server.route(QStringLiteral("/device/auth/signin"), QHttpServerRequest::Method::Post,
                 [this](const QHttpServerRequest& request) {
                     record(request);
                     const QUrlQuery form(QString::fromUtf8(request.body()).replace(QLatin1Char('+'), QLatin1Char(' ')));
                     const QString email = form.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded).trimmed();
                     if (email.isEmpty())
                         return html(formPage(QStringLiteral("Please enter your e-mail address.")));
                     return html(tokenPage(issueToken(email), email));
                 });
    server.route(QStringLiteral("/device/auth/verify"), QHttpServerRequest::Method::Post,
                 [this](const QHttpServerRequest& request) { return verify(request); });
    if (mTestControl) {
        server.route(QStringLiteral("/__standin/tokens"), QHttpServerRequest::Method::Post,
                     [this](const QHttpServerRequest& request) {
                         const QJsonObject asked = QJsonDocument::fromJson(request.body()).object();
                         const QString token = asked.value(QStringLiteral("token")).toString();
                         mIssued.insert(token, Issued{asked.value(QStringLiteral("email")).toString(), {}});
                         return QHttpServerResponse(QHttpServerResponder::StatusCode::NoContent);
                     });
    }
    server.route(QStringLiteral("/__standin/token-page"), [this](const QHttpServerRequest& request) {
        record(request);
        return html(tokenPage(request.query().queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), {}));
    });
    server.route(QStringLiteral("/__standin/requests"), [this](const QHttpServerRequest&) {
        return QHttpServerResponse(mRequests);
    });
}
