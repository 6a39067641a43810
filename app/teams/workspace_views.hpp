// The sidebar's workspace switcher: the control's title, badge and dot,
// the rows of its popover, switching, "Manage Members" and the
// new-workspace sheet; and the form of that sheet. Both hold view state
// only; the app model sends every command. Main thread only.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace tb::app {

class AppModel;

class WorkspaceMenuModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModelObject NOTIFY modelChanged)
    // Derived from the model; one signal for them all.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // The current Workspace, or null.
    Q_PROPERTY(QVariant workspace READ workspaceValue NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
    Q_PROPERTY(bool showsMembers READ showsMembers NOTIFY changed)
    // Each a map with "id", "title", "roleName", "current", "unconfirmed"
    // (the owner's safety number not yet confirmed here) and "workspace".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool open READ open WRITE setOpen NOTIFY openChanged)
    Q_PROPERTY(bool creating READ creating WRITE setCreating NOTIFY creatingChanged)
    // The alert's text, or null; writing null dismisses it.
    Q_PROPERTY(QVariant problem READ problemValue WRITE setProblemValue NOTIFY problemChanged)
    Q_PROPERTY(bool switching READ switching NOTIFY switchingChanged)

public:
    explicit WorkspaceMenuModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModelObject(QObject* model);
    void setModel(AppModel* model);

    bool shown() const { return view_.shown; }
    QVariant workspaceValue() const { return view_.workspace; }
    const QString& title() const { return view_.title; }
    bool waiting() const { return view_.waiting; }
    bool showsMembers() const { return view_.showsMembers; }
    const QVariantList& rows() const { return view_.rows; }
    bool open() const { return open_; }
    void setOpen(bool open);
    bool creating() const { return creating_; }
    void setCreating(bool creating);
    const std::optional<QString>& problem() const { return problem_; }
    QVariant problemValue() const { return problem_ ? QVariant(*problem_) : QVariant(); }
    void setProblemValue(const QVariant& value);
    void setProblem(std::optional<QString> problem);
    bool switching() const { return switching_; }

    Q_INVOKABLE void toggle() { setOpen(!open_); }
    // The popover's content came on screen: one re-read of the list.
    Q_INVOKABLE void appeared();
    // A workspace row; nothing while a switch from here runs.
    Q_INVOKABLE void choose(const QString& id);
    Q_INVOKABLE void newWorkspace();
    Q_INVOKABLE void manageMembers();

    QCoro::Task<> switchTo(QString id);

signals:
    void modelChanged();
    void changed();
    void openChanged();
    void creatingChanged();
    void problemChanged();
    void switchingChanged();

private:
    struct View {
        bool shown = false;
        QVariant workspace;
        QString title;
        bool waiting = false;
        bool showsMembers = false;
        QVariantList rows;
        bool operator==(const View&) const = default;
    };
    void derive();
    void setSwitching(bool on);

    QPointer<AppModel> model_;
    QList<QMetaObject::Connection> watched_;
    View view_;
    bool open_ = false;
    bool creating_ = false;
    std::optional<QString> problem_;
    bool switching_ = false;
};

class NewWorkspaceFormModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModelObject NOTIFY modelChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString plan READ plan WRITE setPlan NOTIFY planChanged)
    Q_PROPERTY(QString prompt READ prompt NOTIFY planChanged)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY nameChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)
    Q_PROPERTY(bool hasProblem READ hasProblem NOTIFY problemChanged)

public:
    explicit NewWorkspaceFormModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModelObject(QObject* model);
    void setModel(AppModel* model);
    const QString& name() const { return name_; }
    void setName(QString name);
    const QString& plan() const { return plan_; }
    void setPlan(QString plan);
    QString prompt() const;
    bool canCreate() const;
    bool busy() const { return busy_; }
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }
    bool hasProblem() const { return problem_.has_value(); }

    // From Create and from Return: nothing while the trimmed name is empty
    // or a creation runs.
    Q_INVOKABLE void create();

signals:
    void modelChanged();
    void nameChanged();
    void planChanged();
    void busyChanged();
    void problemChanged();
    // After a success: close the sheet, then the presenter's action.
    void dismiss();
    void done();

private:
    QCoro::Task<> created();
    void setBusy(bool busy);
    void setProblem(std::optional<QString> problem);

    QPointer<AppModel> model_;
    QString name_;
    QString plan_ = QStringLiteral("family");
    bool busy_ = false;
    std::optional<QString> problem_;
};

}  // namespace tb::app
