// The sheet that sets up another device from this one: its stage, the
// offer run that makes a code and waits for a device, and the answers.
// Main thread only; one per sheet, reused for each showing.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "tasks.hpp"

namespace tb::app {

class AppModel;
struct AppError;

// A confirmation code the user can compare: exactly twenty ASCII digits,
// the core's link confirmation. A shorter code could be matched by whoever
// carries the request, so it is never offered to allow.
bool comparable_code(const QString& code);
// The core's way of ending a wait it was told to end.
bool cancelled_wait(const AppError& error);

class SetupDeviceSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModelObject NOTIFY modelChanged)
    Q_PROPERTY(Stage stage READ stage NOTIFY stageChanged)
    // The set-up code while showing; the device's name from asking to
    // done; its confirmation while asking; the failure's text.
    Q_PROPERTY(QString code READ code NOTIFY stageChanged)
    Q_PROPERTY(QString name READ name NOTIFY stageChanged)
    Q_PROPERTY(QString confirmation READ confirmation NOTIFY stageChanged)
    Q_PROPERTY(QString message READ message NOTIFY stageChanged)
    // "Allow" is offered only for a code that can be compared.
    Q_PROPERTY(bool comparable READ comparable NOTIFY stageChanged)

public:
    enum class Stage { Starting, Showing, Asking, Sending, Done, Failed, Expired };
    Q_ENUM(Stage)

    explicit SetupDeviceSheetModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModelObject(QObject* model);
    void setModel(AppModel* model);
    Stage stage() const { return stage_; }
    const QString& code() const { return code_; }
    const QString& name() const { return name_; }
    const QString& confirmation() const { return confirmation_; }
    const QString& message() const { return message_; }
    bool comparable() const { return comparable_code(confirmation_); }

    // The sheet came on screen: a new code.
    Q_INVOKABLE void open();
    // The sheet went away, however: what is still running changes nothing
    // and the offer is dropped.
    Q_INVOKABLE void closed();
    // "Show a New Code".
    Q_INVOKABLE void newCode();
    Q_INVOKABLE void allow();
    // "Don't Allow".
    Q_INVOKABLE void refuse();
    // Escape and Return: the stage's cancel and default buttons.
    Q_INVOKABLE void escape();
    Q_INVOKABLE void enter();

    // One run of the offer: a code, then the wait for a device.
    QCoro::Task<> offer();
    QCoro::Task<> answer(bool allow);

signals:
    void modelChanged();
    void stageChanged();
    // The sheet is to close.
    void dismiss();

private:
    void setStage(Stage stage, QString code = {}, QString name = {}, QString confirmation = {}, QString message = {});
    void failed(const AppError& error);

    QPointer<AppModel> model_;
    Stage stage_ = Stage::Starting;
    QString code_, name_, confirmation_, message_;
    // The offer runs, and the showings of the sheet.
    Generation runs_;
    Generation showings_;
};

}  // namespace tb::app
