// The web sign-in page on Linux, which has no web authentication sheet:
// the page opens in the browser, an in-app sheet waits ("Continue in Your
// Browser" with Cancel), and the first link of the scheme that reaches the
// program (a later start hands it over) ends the wait. Each run resolves
// exactly once: with the link, with nothing when the person cancels, or
// with a failure. Links carry a token and are never logged or shown.
// Main thread only.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "app_error.hpp"
#include "one_shot.hpp"
#include "shared.hpp"

namespace tb::app {

class WebSignIn : public QObject, public Shared<WebSignIn> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)

public:
    using Outcome = Expected<std::optional<QString>>;

    explicit WebSignIn(QObject* parent);

    // A run waits for its link.
    bool waiting() const { return pending_.has_value(); }

    // Opens url and waits for a link of scheme. A run still waiting ends
    // as cancelled first.
    QCoro::Task<Outcome> run(QUrl url, QString scheme);
    // The sheet's Cancel: the run returns nothing.
    Q_INVOKABLE void cancel();
    // A link handed to the program: ends the waiting run when it is of the
    // run's scheme; true when it did. Any other link is dropped.
    bool deliver(const QString& link);
    // A later start's arguments (the program first): each may be the link.
    void handOver(const QStringList& arguments);
    // The program quits while a run waits.
    void abandon();

signals:
    void waitingChanged();

private:
    void finish(Outcome outcome);

    std::optional<OneShot<Outcome>> pending_;
    QString scheme_;
};

}  // namespace tb::app
