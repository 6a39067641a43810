// The cloud-agent sections of the AI Agents settings: the set-up lines and
// a new agent address, the waiting requests, claiming one by its code and
// ending a recent approval; also the texts they share with the approval
// sheet. Main thread only; one per shown set of sections, whose state
// starts afresh each time they are shown.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>

#include "cloud_agents.hpp"
#include "tasks.hpp"

namespace tb::app {

class AppModel;

// In QML as CloudAgentsSectionsModel: the sections' view is
// CloudAgentsSections.qml.
class CloudAgentsSections : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CloudAgentsSectionsModel)
    // account is read, error written, and the clock paces the refresh.
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    // Unset: the shared model.
    Q_PROPERTY(tb::app::CloudAgents* agents READ agents WRITE setAgents NOTIFY agentsChanged)
    Q_PROPERTY(QString loadProblem READ loadProblemText NOTIFY loadProblemChanged)
    Q_PROPERTY(bool confirmNewAddress READ confirmNewAddress WRITE setConfirmNewAddress NOTIFY confirmNewAddressChanged)
    Q_PROPERTY(bool entering READ entering WRITE setEntering NOTIFY enteringChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    // Writing an empty text clears it.
    Q_PROPERTY(QString codeProblem READ codeProblemText WRITE setCodeProblemText NOTIFY codeProblemChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The requests whose expiry lies ahead, as of the last change or refresh.
    Q_PROPERTY(QVariantList waiting READ waitingList NOTIFY waitingChanged)

public:
    explicit CloudAgentsSections(QObject* parent = nullptr);
    // Counts as hidden: the refresh stops.
    ~CloudAgentsSections() override;

    QObject* modelObject() const;
    void setModel(QObject* model);
    CloudAgents* agents() const;
    void setAgents(CloudAgents* agents);

    const std::optional<QString>& loadProblem() const { return loadProblem_; }
    QString loadProblemText() const { return loadProblem_.value_or(QString()); }
    bool confirmNewAddress() const { return confirmNewAddress_; }
    void setConfirmNewAddress(bool shown);
    bool entering() const { return entering_; }
    void setEntering(bool shown);
    const QString& code() const { return code_; }
    void setCode(const QString& code);
    const std::optional<QString>& codeProblem() const { return codeProblem_; }
    QString codeProblemText() const { return codeProblem_.value_or(QString()); }
    void setCodeProblemText(const QString& text);
    bool busy() const { return busy_; }
    QVariantList waitingList() const;
    // The refresh task is running.
    bool refreshing() const { return running_; }

    // The sections came on screen: without an account nothing more; else
    // load(), then a refresh every 15 s on the model's clock until
    // hidden(). A second call while it runs does nothing.
    Q_INVOKABLE void shown();
    // Stops the refresh at its next wake; one already running completes.
    Q_INVOKABLE void hidden();
    // "Enter a Code…": an empty code, no problem, the alert.
    Q_INVOKABLE void enterCode();
    // The alert's "Continue", the new-address choice and a row's "End",
    // each in a task of its own.
    Q_INVOKABLE void claimCode();
    Q_INVOKABLE void rotateAddress();
    Q_INVOKABLE void endApproval(const QVariant& answered);
    Q_INVOKABLE void loadAgain();
    // Opens a waiting request's approval sheet over the tab.
    Q_INVOKABLE void review(const QVariant& request);

    // For the rows.
    Q_INVOKABLE QString title(const QString& clientName) const;
    Q_INVOKABLE QString requestLine(const QVariant& request) const;
    Q_INVOKABLE QString statusLine(const QVariant& answered) const;
    Q_INVOKABLE QString detailLine(const QVariant& answered) const;

    // The set-up record, then the lists, whether the record came or not.
    QCoro::Task<> load();
    // A new address; a failure goes to the model's error and keeps the old.
    QCoro::Task<> rotate();
    // The trimmed code; a blank one sends nothing.
    QCoro::Task<> claim();
    QCoro::Task<> end(CloudAgentAnswer answered);

    // The time alone for a date within now's local day, else the
    // abbreviated date and the time; the current locale.
    static QString when(const QDateTime& date, const QDateTime& now);
    // A recent row's second line and its third, if it has one.
    static QString status(const CloudAgentAnswer& answered, const QDateTime& now);
    static std::optional<QString> detail(const CloudAgentAnswer& answered, const QDateTime& now);
    // A waiting row's second line.
    static QString detail(const CloudAgentRequest& request, const QDateTime& now);

signals:
    void modelChanged();
    void agentsChanged();
    void loadProblemChanged();
    void confirmNewAddressChanged();
    void enteringChanged();
    void codeChanged();
    void codeProblemChanged();
    void busyChanged();
    void waitingChanged();

private:
    QCoro::Task<> introduce(CancelToken cancel);
    QDateTime now() const;
    void setLoadProblem(std::optional<QString> text);
    void setCodeProblem(std::optional<QString> text);
    void setBusy(bool busy);

    QPointer<AppModel> model_;
    QPointer<CloudAgents> agents_;
    QMetaObject::Connection pending_;
    std::optional<QString> loadProblem_;
    bool confirmNewAddress_ = false;
    bool entering_ = false;
    QString code_;
    std::optional<QString> codeProblem_;
    bool busy_ = false;
    CancelToken stop_;
    bool running_ = false;
};

// The copy button of one set-up line: the value goes on the clipboard as
// plain text, neither marked secret nor cleared later, and the button says
// "Copied" until 1.5 s after the press on the model's clock.
class CloudAgentCopy : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

public:
    static constexpr std::chrono::milliseconds pause{1500};

    explicit CloudAgentCopy(QObject* parent = nullptr) : QObject(parent) {}

    QObject* modelObject() const;
    void setModel(QObject* model);
    bool copied() const { return copied_; }

    Q_INVOKABLE void copy(const QString& value);

signals:
    void modelChanged();
    void copiedChanged();

private:
    QCoro::Task<> settle();
    void setCopied(bool copied);

    QPointer<AppModel> model_;
    bool copied_ = false;
};

}  // namespace tb::app
