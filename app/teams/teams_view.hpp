// The members tab of the Settings window: which of its four pages shows
// for the current workspace, and the refresh of the workspace list when the
// tab first shows and whenever the signed-in account changes. Main thread
// only.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "tasks.hpp"

namespace tb::app {

class AppModel;

class TeamsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModelObject NOTIFY modelChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(Page page READ page NOTIFY pageChanged)
    // The current workspace's id while the team page shows, else empty.
    Q_PROPERTY(QString teamID READ teamID NOTIFY pageChanged)

public:
    enum class Page { SignedOut, Invite, Waiting, Team };
    Q_ENUM(Page)

    explicit TeamsViewModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModelObject(QObject* model);
    void setModel(AppModel* model);
    bool loading() const { return loading_; }
    Page page() const { return page_; }
    const QString& teamID() const { return teamID_; }

    // The page for the model as it is now.
    static Page pageFor(const AppModel& model);

    // The view came on screen: the first refresh.
    Q_INVOKABLE void appear();
    // The signed-out page's button: the Settings window's Account tab.
    Q_INVOKABLE void signIn();

    // One refresh; a newer run makes this one write nothing more.
    QCoro::Task<> refresh();

signals:
    void modelChanged();
    void loadingChanged();
    void pageChanged();

private:
    void derive();
    void accountChanged();
    void setLoading(bool loading);

    QPointer<AppModel> model_;
    QList<QMetaObject::Connection> watched_;
    bool loading_ = true;
    bool shown_ = false;
    Page page_ = Page::SignedOut;
    QString teamID_;
    Generation runs_;
};

}  // namespace tb::app
