// The leak-watch section of the General settings: reads the setting each
// time it is shown and hands each flip of its switch to the app model.
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace tb::app {

class AppModel;

class BreachWatchSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)

public:
    explicit BreachWatchSettings(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModel(QObject* model);

    // The section came on screen.
    Q_INVOKABLE void load();
    // Each flip starts its own task; the model orders their outcomes.
    Q_INVOKABLE void turn(bool on);

signals:
    void modelChanged();

private:
    QPointer<AppModel> model_;
};

}  // namespace tb::app
