// The Emergency Kit step of the onboarding: saving the new vault's kit, or
// declining, ends the onboarding with a refresh. Main thread only.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "recovery.hpp"

namespace tb::app {

class AppModel;

class SaveKitStepModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(tb::app::RecoveryKit kit READ kit WRITE setKit NOTIFY kitChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    explicit SaveKitStepModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModel(QObject* model);
    const RecoveryKit& kit() const { return kit_; }
    void setKit(const RecoveryKit& kit);
    bool saving() const { return saving_; }

    Q_INVOKABLE void press();
    Q_INVOKABLE void notNow();

    // Offers the kit with the account; a saved kit refreshes the model.
    QCoro::Task<> save();

signals:
    void modelChanged();
    void kitChanged();
    void savingChanged();

private:
    QPointer<AppModel> model_;
    RecoveryKit kit_;
    bool saving_ = false;
};

}  // namespace tb::app
