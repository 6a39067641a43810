// The version history sheet's model: the earlier versions the core keeps
// of one item, oldest first, and writing one of them back. Loads once;
// main thread only.
#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "app_error.hpp"
#include "records.hpp"

namespace tb::app {

class AppModel;

class HistoryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(tb::app::Entry entry READ entry WRITE setEntry NOTIFY entryChanged)
    // Each {label, value, username, writtenAt}, in the order shown.
    Q_PROPERTY(QVariantList versions READ versionList NOTIFY versionsChanged)
    // The red line: a failed load or the last failed restore; empty: none.
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)
    // "No earlier versions." shows: none came, and the load did not fail.
    Q_PROPERTY(bool showsNone READ showsNone NOTIFY versionsChanged)
    Q_PROPERTY(QString description READ description NOTIFY entryChanged)

public:
    explicit HistoryModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModel(QObject* model);
    const Entry& entry() const { return entry_; }
    void setEntry(const Entry& entry);

    const QList<QJsonObject>& versions() const { return versions_; }
    QVariantList versionList() const;
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }
    bool showsNone() const { return versions_.isEmpty() && !loadFailed_; }
    QString description() const;

    // A version's label: its "written_at" in the abbreviated date and the
    // shortened time, else that text itself.
    static QString label(const QJsonObject& version);

    // The first call loads; later ones do nothing.
    Q_INVOKABLE void start();
    Q_INVOKABLE void startRestore(const QString& writtenAt);
    QCoro::Task<> load();
    // Writes back the version written at exactly that text; closes the
    // sheet on success.
    QCoro::Task<> restore(QString writtenAt);

signals:
    void modelChanged();
    void entryChanged();
    void versionsChanged();
    void problemChanged();
    // The sheet should close.
    void done();

private:
    QString name() const;
    QJsonObject target() const;
    QString explain(const AppError& error) const;
    void setProblem(std::optional<QString> problem);

    QPointer<AppModel> model_;
    Entry entry_;
    QList<QJsonObject> versions_;
    std::optional<QString> problem_;
    bool started_ = false;
    bool loadFailed_ = false;
};

}  // namespace tb::app
