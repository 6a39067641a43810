// The link requests of computers signed in to the same account: the
// watcher that waits for them while the unlocked browser is on screen,
// and the sheet that answers one. Main thread only.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWindow>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "app_model.hpp"
#include "tasks.hpp"

namespace tb::app {

class LinkRequestWatcherModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModelObject NOTIFY modelChanged)
    // The window the browser is in; its visibility decides the background.
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(ScenePhase scenePhase READ scenePhase NOTIFY scenePhaseChanged)
    // The request asked about; its sheet is up while asking holds.
    Q_PROPERTY(bool asking READ asking NOTIFY askChanged)
    Q_PROPERTY(QString askId READ askId NOTIFY askChanged)
    Q_PROPERTY(QString askName READ askName NOTIFY askChanged)
    Q_PROPERTY(QString askConfirmation READ askConfirmation NOTIFY askChanged)

public:
    enum class ScenePhase { Active, Inactive, Background };
    Q_ENUM(ScenePhase)

    explicit LinkRequestWatcherModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModelObject(QObject* model);
    void setModel(AppModel* model);
    QWindow* window() const { return window_; }
    void setWindow(QWindow* window);
    ScenePhase scenePhase() const { return phase_; }
    bool asking() const { return ask_.has_value(); }
    QString askId() const { return ask_ ? ask_->id : QString(); }
    QString askName() const { return ask_ ? ask_->name : QString(); }
    QString askConfirmation() const { return ask_ ? ask_->confirmation : QString(); }
    qint64 since() const { return since_; }
    const QStringList& shown() const { return shown_; }
    // The requests waiting for a sheet, in reply order.
    QStringList queued() const;

    // Background while the window is hidden or minimised, active while
    // the application is, inactive otherwise.
    static ScenePhase phaseFor(const QWindow* window, bool active);

    // The request's sheet closed.
    Q_INVOKABLE void dismissed();

signals:
    void modelChanged();
    void windowChanged();
    void scenePhaseChanged();
    void askChanged();

private:
    void follow();
    // A run per scene phase; a new phase cancels the running one.
    QCoro::Task<> watch(CancelToken token);
    void enqueue(const QList<AppModel::LinkAsk>& asks);
    void present();

    QPointer<AppModel> model_;
    QPointer<QWindow> window_;
    QList<QMetaObject::Connection> watched_;
    ScenePhase phase_ = ScenePhase::Background;
    KeyedTask runs_;
    std::optional<AppModel::LinkAsk> ask_;
    QStringList shown_;
    QList<AppModel::LinkAsk> queue_;
    qint64 since_ = 0;
};

class LinkRequestSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModelObject NOTIFY modelChanged)
    Q_PROPERTY(QString requestId MEMBER id_ NOTIFY askChanged)
    Q_PROPERTY(QString name MEMBER name_ NOTIFY askChanged)
    Q_PROPERTY(QString confirmation MEMBER confirmation_ NOTIFY askChanged)
    Q_PROPERTY(bool comparable READ comparable NOTIFY askChanged)
    Q_PROPERTY(Stage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(QString message READ message NOTIFY stageChanged)

public:
    enum class Stage { Asking, Sending, Done, Failed };
    Q_ENUM(Stage)

    explicit LinkRequestSheetModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModelObject(QObject* model);
    Stage stage() const { return stage_; }
    const QString& message() const { return message_; }
    bool comparable() const;

    Q_INVOKABLE void allow();
    // "Don't Allow".
    Q_INVOKABLE void refuse();
    // Escape and Return: the stage's cancel and default buttons.
    Q_INVOKABLE void escape();
    Q_INVOKABLE void enter();

    QCoro::Task<> answer(bool allow);

signals:
    void modelChanged();
    void askChanged();
    void stageChanged();
    void dismiss();

private:
    void setStage(Stage stage, QString message = {});

    QPointer<AppModel> model_;
    QString id_, name_, confirmation_;
    Stage stage_ = Stage::Asking;
    QString message_;
};

}  // namespace tb::app
