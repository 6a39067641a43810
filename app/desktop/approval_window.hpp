// The approval alert: ApprovalWindow.qml, application-modal on an engine of
// its own, brought forward as the main window is, shown even with only the
// tray item. One at a time: the event loop awaits each.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "approvals.hpp"

namespace tb::app {

// What ApprovalWindow.qml shows and calls; one per alert.
class ApprovalPrompt : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the approval alert")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QStringList buttons READ buttons CONSTANT)

public:
    ApprovalPrompt(Approval approval, QObject* parent);

    QString title() const { return approval_.title; }
    QString message() const { return approval_.message; }
    QStringList buttons() const { return approval_.buttons; }

    // The button at index; the first choice counts, the rest are ignored.
    Q_INVOKABLE void choose(int index);
    // Closed without a button: the last one, which refuses.
    Q_INVOKABLE void dismiss();

signals:
    void chosen(int index);

private:
    Approval approval_;
    bool done_ = false;
};

// Shows the alert and answers the index of the button chosen.
QCoro::Task<int> ask_approval(Approval approval);

inline constexpr char approval_window_url[] = "qrc:/Tambrel/Desktop/ApprovalWindow.qml";

}  // namespace tb::app
