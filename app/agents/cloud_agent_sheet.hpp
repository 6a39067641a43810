// The approval sheet of one cloud-agent request: the vault, keys and hours
// chosen, the agent's number and the production vault's typed name, and the
// page shown. Every command goes through the cloud-agent model. Main thread
// only; one per sheet, and a command ending after it is gone changes
// nothing.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "app_model.hpp"
#include "cloud_agents.hpp"
#include "records.hpp"

namespace tb::app {

class AppModel;

class CloudAgentSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The vaults, items and clock.
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY changed)
    Q_PROPERTY(tb::app::CloudAgents* agents READ agents WRITE setAgents NOTIFY changed)
    Q_PROPERTY(QVariant request READ requestValue WRITE setRequestValue NOTIFY changed)
    Q_PROPERTY(QString vaultID READ vaultID WRITE setVaultID NOTIFY changed)
    Q_PROPERTY(bool hintMissed READ hintMissed NOTIFY changed)
    Q_PROPERTY(bool allKeys READ allKeys WRITE setAllKeys NOTIFY changed)
    Q_PROPERTY(QStringList chosen READ chosenList NOTIFY changed)
    Q_PROPERTY(int hours READ hours WRITE setHours NOTIFY changed)
    Q_PROPERTY(QString number READ number WRITE setNumber NOTIFY changed)
    Q_PROPERTY(bool numberChecked READ numberChecked NOTIFY changed)
    Q_PROPERTY(QString typedName READ typedName WRITE setTypedName NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString problem READ problemText NOTIFY changed)
    Q_PROPERTY(Stage stage READ stage NOTIFY changed)
    // Derived.
    Q_PROPERTY(QVariantList vaults READ vaultList NOTIFY changed)
    Q_PROPERTY(QStringList keyNames READ keyNames NOTIFY changed)
    Q_PROPERTY(bool production READ production NOTIFY changed)
    Q_PROPERTY(QString vaultName READ vaultName NOTIFY changed)
    Q_PROPERTY(bool canAllow READ canAllow NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString whereFrom READ whereFrom NOTIFY changed)
    Q_PROPERTY(QString asked READ asked NOTIFY changed)
    Q_PROPERTY(QString keysFooter READ keysFooter NOTIFY changed)
    Q_PROPERTY(QString guardTitle READ guardTitle NOTIFY changed)
    Q_PROPERTY(QString doneText READ doneText NOTIFY changed)

public:
    enum class Stage { Asking, WrongNumber, Done };
    Q_ENUM(Stage)

    explicit CloudAgentSheetModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModel(QObject* model);
    AppModel* model() const { return model_; }
    CloudAgents* agents() const { return agents_; }
    void setAgents(CloudAgents* agents);
    const CloudAgentRequest& request() const { return request_; }
    void setRequest(const CloudAgentRequest& request);
    QVariant requestValue() const { return QVariant::fromValue(request_); }
    void setRequestValue(const QVariant& value);

    const QString& vaultID() const { return vaultID_; }
    // Another vault empties the chosen keys and the typed name.
    void setVaultID(const QString& id);
    bool hintMissed() const { return hintMissed_; }
    bool allKeys() const { return allKeys_; }
    void setAllKeys(bool all);
    const QSet<QString>& chosen() const { return chosen_; }
    QStringList chosenList() const;
    int hours() const { return hours_; }
    void setHours(int hours);
    const QString& number() const { return number_; }
    // Keeps the first six decimal digits, each as its ASCII digit.
    void setNumber(const QString& typed);
    bool numberChecked() const { return numberChecked_; }
    const QString& typedName() const { return typedName_; }
    void setTypedName(const QString& typed);
    bool busy() const { return busy_; }
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }
    Stage stage() const { return stage_; }
    const std::optional<QDateTime>& doneUntil() const { return doneUntil_; }

    // The model's vaults holding an item, in its order.
    QList<Vault> vaults() const;
    QVariantList vaultList() const;
    std::optional<Vault> vault() const;
    QStringList keyNames() const;
    bool production() const;
    QString vaultName() const;
    bool nameTyped() const;
    bool canAllow() const;
    QString title() const;
    QString whereFrom() const;
    QString asked() const;
    QString keysFooter() const;
    QString guardTitle() const;
    QString doneText() const;

    // The digits of the agent's check number.
    static constexpr qsizetype number_len = 6;
    // The first six decimal digits of typed, as ASCII digits.
    static QString digits(const QString& typed);
    // Sorted by their UTF-8 bytes.
    static QStringList byCodePoint(QStringList names);
    // "2:05 PM" today by the model's clock, else with the date.
    Q_INVOKABLE QString when(const QDateTime& date) const;

    // Chooses the vault once, when the sheet is shown.
    Q_INVOKABLE void pickVault();
    // A key row's press.
    Q_INVOKABLE void toggle(const QString& name);
    // "Close", "Done" and the turned-down page's "Close"; nothing while busy.
    Q_INVOKABLE void close();
    Q_INVOKABLE void allowNow() { (void)allow(); }
    Q_INVOKABLE void denyNow() { (void)deny(); }

    QCoro::Task<> allow();
    QCoro::Task<> deny();

signals:
    void changed();
    // The sheet is done with; its presenter closes it.
    void dismiss();

private:
    template <class T>
    void set(T& field, T value);
    void setBusy(bool busy) { set(busy_, busy); }
    void setProblem(std::optional<QString> problem) { set(problem_, std::move(problem)); }

    QPointer<AppModel> model_;
    QPointer<CloudAgents> agents_;
    QMetaObject::Connection vaultsSeen_;
    QMetaObject::Connection entriesSeen_;
    CloudAgentRequest request_;
    QString vaultID_;
    bool hintMissed_ = false;
    bool allKeys_ = true;
    QSet<QString> chosen_;
    int hours_ = 8;
    QString number_;
    bool numberChecked_ = false;
    QString typedName_;
    bool busy_ = false;
    std::optional<QString> problem_;
    Stage stage_ = Stage::Asking;
    std::optional<QDateTime> doneUntil_;
    QString doneVault_;
};

// The banner's view of the waiting requests: the first one's name and the
// count, hidden while either sheet is up; read again every 20 seconds on
// the model's clock and at every change of the requests or the sheets.
class CloudAgentCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tb::app::CloudAgents* agents READ agents WRITE setAgents NOTIFY agentsChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY cardChanged)
    Q_PROPERTY(QString title READ title NOTIFY cardChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY cardChanged)
    // Changes whenever the waiting requests do.
    Q_PROPERTY(QStringList ids READ ids NOTIFY cardChanged)

public:
    static constexpr std::chrono::seconds tick{20};

    explicit CloudAgentCard(QObject* parent = nullptr);
    ~CloudAgentCard() override;

    CloudAgents* agents() const { return agents_; }
    void setAgents(CloudAgents* agents);
    bool shown() const { return shown_; }
    QString title() const;
    QString subtitle() const;
    const QStringList& ids() const { return ids_; }

    // Sets presenting to the request shown.
    Q_INVOKABLE void review();

signals:
    void agentsChanged();
    void cardChanged();

private:
    void update();
    QCoro::Task<> ticks(CancelToken stop);

    QPointer<CloudAgents> agents_;
    QList<QMetaObject::Connection> seen_;
    CancelToken stop_;
    std::optional<QCoro::Task<>> ticking_;
    bool shown_ = false;
    std::optional<CloudAgentRequest> first_;
    QStringList ids_;
};

}  // namespace tb::app
