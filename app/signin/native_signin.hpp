// One web sign-in attempt at the service's web sign-in server: asking for
// an e-mailed code, checking it and fetching the hand-off link that
// completes the attempt in the core, and the Google page's address. Each
// object has its own network manager with its own in-memory cookies, so a
// new attempt starts with none; nothing is cached on disk and redirects
// are not followed. Main thread only.
#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

#include "app_error.hpp"

class QNetworkAccessManager;

namespace tb::app {

class NativeSignIn {
public:
    enum class Sent { Sent, TooSoon, TooManyCodes };

    // From the core's start URL, read strictly and without a base; none
    // without a "state" and a "challenge", or for any page but https (http
    // only on this computer).
    static std::unique_ptr<NativeSignIn> init(const QString& startUrl);
    ~NativeSignIn();

    const QUrl& site() const { return site_; }
    const QString& state() const { return state_; }
    const QString& challenge() const { return challenge_; }

    QCoro::Task<Expected<Sent>> sendCode(QString email);
    // The hand-off link once the code checks out.
    QCoro::Task<Expected<QString>> verify(QString email, QString code);
    QCoro::Task<Expected<QString>> handoff();
    // site + "/device/start?state=…&challenge=…&provider=google".
    QUrl googleURL() const;

    // A POST of the body as JSON to site + "/" + path; the reply object. A
    // refusal is an error of message(), except "TOO_SOON" and
    // "TOO_MANY_CODES" when allowTooSoon is set.
    QCoro::Task<Expected<QJsonObject>> post(QString path, QJsonObject body, bool allowTooSoon);
    static QString message(int status, const QString& code);

    // A whole request's limit; tests shorten it.
    std::chrono::milliseconds timeout{60000};

private:
    NativeSignIn(QUrl site, QString state, QString challenge);

    QUrl site_;
    QString state_;
    QString challenge_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace tb::app
