// The one-time code row's state: while the row is on screen it asks the
// core for the item's current code, one command at a time and one second
// after each answer; a click copies the code.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>

#include "app_error.hpp"
#include "records.hpp"
#include "tasks.hpp"

namespace tb::app {

class Clipboard;
class Clock;

class TotpRowModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(tb::app::Entry entry READ entry WRITE setEntry NOTIFY entryChanged)
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly NOTIFY readOnlyChanged)
    // The row is on screen: each showing runs a loop of its own.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(QString code READ code NOTIFY codeChanged)
    Q_PROPERTY(QString shownCode READ shownCode NOTIFY codeChanged)
    Q_PROPERTY(int remaining READ remaining NOTIFY remainingChanged)
    Q_PROPERTY(int period READ period NOTIFY periodChanged)
    Q_PROPERTY(bool urgent READ urgent NOTIFY remainingChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

public:
    static constexpr std::chrono::milliseconds pause{1000};
    static constexpr std::chrono::milliseconds copied_for{1400};

    using Call = std::function<QCoro::Task<Expected<QJsonValue>>(QString, QJsonObject)>;
    struct Services {
        Clock* clock = nullptr;
        Clipboard* clipboard = nullptr;
        // Core::call unless set.
        Call call;
    };

    explicit TotpRowModel(QObject* parent = nullptr);
    TotpRowModel(Services services, QObject* parent);
    ~TotpRowModel() override;

    // What rows made from now on without services of their own use; empty
    // members for the program's own.
    static void use(Services services);

    // The command of a row of that mode for that item.
    static std::pair<QString, QJsonObject> command(const Entry& entry, bool readOnly);
    // A code of six characters as "123 456"; others as they are.
    static QString display(const QString& code);

    const Entry& entry() const { return entry_; }
    void setEntry(const Entry& entry);
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);
    bool shown() const { return shown_; }
    void setShown(bool shown);
    const QString& code() const { return code_; }
    QString shownCode() const { return display(code_); }
    int remaining() const { return remaining_; }
    int period() const { return period_; }
    bool urgent() const { return remaining_ <= 5; }
    bool copied() const { return copied_; }

    Q_INVOKABLE void copy();

    // A row made by QML starts its loop once all its bindings are set.
    void classBegin() override { building_ = true; }
    void componentComplete() override;

signals:
    void entryChanged();
    void readOnlyChanged();
    void shownChanged();
    void codeChanged();
    void remainingChanged();
    void periodChanged();
    void copiedChanged();

private:
    void start();
    QCoro::Task<> loop(CancelToken token, QString method, QJsonObject params, bool readOnly);
    QCoro::Task<> clearCopied();
    void apply(const QJsonValue& reply);
    void setCode(const QString& code);
    void setCopied(bool copied);

    Clock& clock_;
    Clipboard& clipboard_;
    Call call_;
    Entry entry_;
    bool readOnly_ = false;
    bool shown_ = false;
    bool building_ = false;
    QString code_;
    int remaining_ = 0;
    int period_ = 30;
    bool copied_ = false;
    CancelToken showing_;
    // A showing that starts while the last one's command is still out
    // shares its answer instead of sending a second one.
    SingleFlight<Expected<QJsonValue>> flight_;
};

}  // namespace tb::app
