#include "web_signin.hpp"

#include <utility>

#include "url_opener.hpp"

namespace tb::app {

WebSignIn::WebSignIn(QObject* parent) : QObject(parent) {}

QCoro::Task<WebSignIn::Outcome> WebSignIn::run(QUrl url, QString scheme) {
    if (pending_) finish(std::optional<QString>());
    if (!UrlOpener::current().openUrl(url))
        co_return fail(AppError::Kind::Core, tr("Couldn't open the sign-in page."));
    const OneShot<Outcome> done;
    pending_ = done;
    scheme_ = std::move(scheme);
    emit waitingChanged();
    auto outcome = co_await done.wait();
    co_return outcome;
}

void WebSignIn::finish(Outcome outcome) {
    auto done = std::exchange(pending_, std::nullopt);
    if (!done) return;
    emit waitingChanged();
    done->set(std::move(outcome));
}

void WebSignIn::cancel() { finish(std::optional<QString>()); }

void WebSignIn::handOver(const QStringList& arguments) {
    for (const QString& argument : arguments.mid(1)) deliver(argument);
}

bool WebSignIn::deliver(const QString& link) {
    if (!pending_) return false;
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(scheme_, Qt::CaseInsensitive) != 0) return false;
    finish(std::optional<QString>(link));
    return true;
}

void WebSignIn::abandon() { finish(fail(AppError::Kind::Core, tr("Sign-in didn't finish."))); }

}  // namespace tb::app
