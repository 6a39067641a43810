/*
 * Runs one sign-in attempt over HTTP. init() takes the site, state and challenge from the start
 * URL; sendCode() asks for the e-mail and verify() checks the code, then goes on to handoff(),
 * which trades state and challenge for the link. All three go through post(), which turns refusals
 * into messages. They share one cookie jar, so the code check and the hand-off must run on the
 * same object.
 */
#include "native_signin.hpp"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

#include "account.hpp"

namespace tb::app {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("NativeSignIn", text); }

AppError failed() { return AppError{tr("Couldn't sign in. Try again."), QStringLiteral("error")}; }

}  // namespace

NativeSignIn::NativeSignIn(QUrl site, QString state, QString challenge)
    : site_(std::move(site)),
      state_(std::move(state)),
      challenge_(std::move(challenge)),
      network_(std::make_unique<QNetworkAccessManager>()) {
    // Held in memory and owned by the manager: cookies set by the reply to verify() go out again
    // with handoff() and vanish with this object.
    network_->setCookieJar(new QNetworkCookieJar(network_.get()));
    // A redirect comes back as a plain reply, so post() treats a 302 as a refusal and not as an
    // answer.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    network_->setCache(nullptr);
}

// Defined here because the header only declares QNetworkAccessManager, and unique_ptr needs the
// full type to delete it.
NativeSignIn::~NativeSignIn() = default;

std::unique_ptr<NativeSignIn> NativeSignIn::init(const QString& startUrl) {
    const QUrl url(startUrl, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return nullptr;
    // An http origin would carry the e-mail code and the cookies in clear.
    if (!Account::openablePage(url)) return nullptr;
    QString state, challenge;
    bool seenState = false, seenChallenge = false;
    // The first item of each name counts, even an empty one: "state=a&state=b" gives "a", while
    // "state=&state=b" leaves state empty and is turned down below. Values are decoded here, so
    // googleURL() has to encode them again.
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (name == QLatin1String("state") && !std::exchange(seenState, true)) state = value;
        if (name == QLatin1String("challenge") && !std::exchange(seenChallenge, true)) challenge = value;
    }
    if (state.isEmpty() || challenge.isEmpty()) return nullptr;
    QUrl site = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (!site.isValid()) return nullptr;
    // The constructor is private, so make_unique can't call it.
    return std::unique_ptr<NativeSignIn>(new NativeSignIn(std::move(site), std::move(state), std::move(challenge)));
}

QUrl NativeSignIn::googleURL() const {
    QUrl page = site_;
    page.setPath(QStringLiteral("/device/start"));
    // Encoded by hand: QUrlQuery leaves a "+" as it is, which the server
    // would read as a space.
    const auto item = [](const char* name, const QString& value) {
        // Also encodes "&" and "=", so a value can't break out of its item: "a+b&c" becomes
        // "a%2Bb%26c".
        return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
    };
    page.setQuery(QString::fromLatin1(item("state", state_) + '&' + item("challenge", challenge_) + '&' +
                                      item("provider", QStringLiteral("google"))));
    return page;
}

// The server's code goes before the status, as it says more: 429 with "TOO_SOON" asks for a
// minute's wait, 429 without a known code says too many codes. A 403 with an unknown code falls
// through to the general text.
QString NativeSignIn::message(int status, const QString& code) {
    if (code == QLatin1String("ACCOUNT_DISABLED")) return tr("This account has been disabled.");
    if (code == QLatin1String("NOT_INVITED")) return tr("This server is invite-only. Ask its owner to invite this address.");
    if (code == QLatin1String("TOO_MANY_ATTEMPTS")) return tr("Too many tries. Ask for a new code.");
    if (code == QLatin1String("TOO_SOON")) return tr("A code was just sent. Wait a minute before asking again.");
    if (status == 429 || code == QLatin1String("TOO_MANY_CODES")) return tr("Too many codes asked for. Try again later.");
    if (status == 400 || status == 401) return tr("That code is wrong or has expired.");
    if (status == 404) return tr("Tambrel's sign-in isn't available right now. Try again later.");
    if (status >= 500) return tr("Tambrel is having trouble right now. Try again in a moment.");
    return tr("Couldn't sign in. Try again.");
}

QCoro::Task<Expected<QJsonObject>> NativeSignIn::post(QString path, QJsonObject body, bool allowTooSoon) {
    QUrl url = site_;
    url.setPath(QLatin1Char('/') + path);
    QNetworkRequest request(url);
    const QString json = QStringLiteral("application/json");
    request.setHeader(QNetworkRequest::ContentTypeHeader, json);
    request.setRawHeader("Accept", json.toLatin1());
    QString origin = site_.toString(QUrl::FullyEncoded);
    while (origin.startsWith(QLatin1Char('/'))) origin.remove(0, 1);
    while (origin.endsWith(QLatin1Char('/'))) origin.chop(1);
    request.setRawHeader("Origin", origin.toUtf8());
    request.setTransferTimeout(int(timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply* reply = network_->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The manager owns the reply and can delete it during the wait; held then turns null, and the
    // raw pointer must not be used.
    QPointer<QNetworkReply> held(reply);
    // Waiting for a signal that has already been sent would never end.
    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    if (!held) co_return fail(AppError::Kind::Core, tr("Couldn't sign in. Try again."));
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    // No status at all: no connection, a time-out or a failed TLS check.
    if (!statusValue.isValid())
        co_return fail(AppError::Kind::Core, tr("Couldn't reach Tambrel. Check your internet connection and try again."),
                       QStringLiteral("network"));
    const int status = statusValue.toInt();
    // A body that isn't a JSON object gives an empty one. With status 200 that still counts as
    // success here; a caller that needs a field checks for it, as handoff() does.
    const QJsonObject answer = QJsonDocument::fromJson(bytes).object();
    if (status >= 200 && status <= 299) co_return answer;
    const QJsonValue codeValue = answer.value(QLatin1String("code"));
    const QString code = codeValue.isString() ? codeValue.toString() : QString();
    // The refusal's body is returned as a success, whatever its status, so sendCode() can tell the
    // two cases apart by the code.
    if (allowTooSoon && (code == QLatin1String("TOO_SOON") || code == QLatin1String("TOO_MANY_CODES"))) co_return answer;
    co_return fail(AppError::Kind::Core, message(status, code));
}

QCoro::Task<Expected<NativeSignIn::Sent>> NativeSignIn::sendCode(QString email) {
    QString path = QStringLiteral("api/auth/email-otp/send-verification-otp");
    QJsonObject body{{QLatin1String("email"), std::move(email)}, {QLatin1String("type"), QStringLiteral("sign-in")}};
    const auto reply = co_await post(std::move(path), std::move(body), true);
    if (!reply) co_return std::unexpected(reply.error());
    // Without a "code" the value is undefined and equals neither text, so the answer is Sent.
    const QJsonValue code = reply->value(QLatin1String("code"));
    if (code == QJsonValue(QStringLiteral("TOO_SOON"))) co_return Sent::TooSoon;
    if (code == QJsonValue(QStringLiteral("TOO_MANY_CODES"))) co_return Sent::TooManyCodes;
    co_return Sent::Sent;
}

QCoro::Task<Expected<QString>> NativeSignIn::verify(QString email, QString code) {
    QString path = QStringLiteral("api/auth/sign-in/email-otp");
    QJsonObject body{{QLatin1String("email"), std::move(email)}, {QLatin1String("otp"), std::move(code)}};
    const auto reply = co_await post(std::move(path), std::move(body), false);
    if (!reply) co_return std::unexpected(reply.error());
    auto link = co_await handoff();
    co_return link;
}

QCoro::Task<Expected<QString>> NativeSignIn::handoff() {
    QString path = QStringLiteral("device/session");
    QJsonObject body{{QLatin1String("state"), state_}, {QLatin1String("challenge"), challenge_}};
    const auto reply = co_await post(std::move(path), std::move(body), false);
    if (!reply) co_return std::unexpected(reply.error());
    const QJsonValue link = reply->value(QLatin1String("deepLink"));
    // toString() would turn a missing link into an empty string, which the caller would take for a
    // link.
    if (!link.isString()) co_return std::unexpected(failed());
    co_return link.toString();
}

}  // namespace tb::app
