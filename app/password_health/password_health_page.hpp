// The Password Health page's state and rules: the six checks with their
// counts, the filter, the Needs Attention rows with their reasons and
// marks, the groups of duplicates, and the single-flight leak check and
// merge. The report itself stays in the app model. Main thread only; one
// per page.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <optional>

#include "model_records.hpp"

namespace tb::app {

class AppModel;
class Entry;
class ItemKind;

class PasswordHealthPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    // The check filtering the list, or null.
    Q_PROPERTY(QVariant only READ onlyValue NOTIFY onlyChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    // The first member's id of the group being merged, or "".
    Q_PROPERTY(QString merging READ mergingText NOTIFY mergingChanged)
    Q_PROPERTY(bool clean READ clean NOTIFY reportChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY reportChanged)
    Q_PROPERTY(QString checkedLine READ checkedLine NOTIFY reportChanged)
    // One map per check: check, title, symbol, count, pending, active.
    Q_PROPERTY(QVariantList checks READ checkRows NOTIFY rowsChanged)
    // One map per listed finding: id, name, reasons, mark, entry, kind.
    Q_PROPERTY(QVariantList shown READ shownRows NOTIFY rowsChanged)
    // The shown findings' ids joined, to see the list change.
    Q_PROPERTY(QString shownKey READ shownKey NOTIFY rowsChanged)
    // One map per group: id and members (id, name, vault, entry, kind,
    // newest).
    Q_PROPERTY(QVariantList groups READ groupRows NOTIFY reportChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY onlyChanged)
    Q_PROPERTY(QString leakHelp READ leakHelp NOTIFY modelChanged)

public:
    // In the order of the rows.
    enum class Check { Leaked, Weak, Reused, Insecure, NoTOTP, Expiring };
    Q_ENUM(Check)
    static constexpr std::array<Check, 6> all_checks{Check::Leaked, Check::Weak, Check::Reused,
                                                     Check::Insecure, Check::NoTOTP, Check::Expiring};

    explicit PasswordHealthPage(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModel(QObject* model);

    static QString title(Check check);
    static QString symbol(Check check);
    static bool matches(Check check, const Finding& finding);
    // The findings the check matches.
    int count(Check check) const;
    // The leak check has not run for the report on screen.
    bool pending(Check check) const;
    // All findings, or those the filter matches, in the model's order.
    QList<Finding> shown() const;
    // The parts that apply, joined with " · ".
    static QString reasons(const Finding& finding);
    // The first mark that applies.
    static QString mark(const Finding& finding);
    // The loaded item with that id, if any.
    std::optional<Entry> entry(const QString& id) const;
    // Without an item: a document for a finding that expires, else a login.
    static ItemKind kind(const Finding& finding);
    // The member's vault's title, else the vault name it came with.
    QString vaultLine(const Duplicate& member) const;
    // The host of the leak service the core is asked to use.
    static QString leakHost(const AppModel* model);

    const std::optional<Check>& only() const { return only_; }
    QVariant onlyValue() const;
    void setOnly(std::optional<Check> only);
    bool checking() const { return checking_; }
    const std::optional<QString>& merging() const { return merging_; }
    QString mergingText() const { return merging_.value_or(QString()); }

    bool clean() const;
    QString summary() const;
    QString checkedLine() const;
    QVariantList checkRows() const;
    QVariantList shownRows() const;
    QString shownKey() const;
    QVariantList groupRows() const;
    QString heading() const;
    QString leakHelp() const;

    // A check row: nothing at 0, else the filter on, or off when it is on.
    Q_INVOKABLE void press(int check);
    Q_INVOKABLE void showAll() { setOnly(std::nullopt); }
    // "Check" and "Check for Leaks Again"; one at a time.
    Q_INVOKABLE void checkLeaks();
    // The group's Merge; none while one runs.
    Q_INVOKABLE void mergeGroup(int index);
    // The page came on screen.
    Q_INVOKABLE void arrive();

    QCoro::Task<> leakCheck();
    QCoro::Task<> merge(QList<Duplicate> group);
    QCoro::Task<> cameOnScreen();

signals:
    void modelChanged();
    void onlyChanged();
    void checkingChanged();
    void mergingChanged();
    void reportChanged();
    void rowsChanged();

private:
    QVariant avatar(const QString& id) const;
    void setChecking(bool checking);
    void setMerging(std::optional<QString> merging);

    QPointer<AppModel> model_;
    std::optional<Check> only_;
    bool checking_ = false;
    std::optional<QString> merging_;
};

}  // namespace tb::app
