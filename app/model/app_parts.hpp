// What the model drives in the rooms above it: AutoFill, the file buckets,
// the desktop's services, the site icons and the service account. The program's composition
// serves them before a model starts; until then their calls do nothing and a model has no
// account.
#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

class QObject;

namespace tb::app {

class Account;
class AppModel;
class Clock;
class Settings;

// AutoFill kept in step with the vault.
class AutofillRuns {
public:
    virtual ~AutofillRuns() = default;
    virtual void bind(AppModel& model) = 0;
    virtual void watch() = 0;
    virtual QCoro::Task<> refresh() = 0;
    virtual QCoro::Task<> clear() = 0;
};

// The vault's file buckets.
class BucketShelf {
public:
    virtual ~BucketShelf() = default;
    virtual QCoro::Task<> loadBuckets() = 0;
    // The name of the first shown bucket with that id.
    virtual std::optional<QString> bucketName(const QString& id) const = 0;
    // The vault locked: no buckets, no files, nothing loaded.
    virtual void forgetBuckets() = 0;
};

// The desktop's services that follow the vault's state.
class VaultFollowers {
public:
    virtual ~VaultFollowers() = default;
    virtual QCoro::Task<> apply() = 0;
    virtual QCoro::Task<> locked() = 0;
};

// What the model asks of its service account.
class AccountRuns {
public:
    virtual ~AccountRuns() = default;
    // The account's details again, after an unlocked refresh.
    virtual QCoro::Task<> load() = 0;
};

// The service account a model owns: one object, seen as what the rooms
// above read and as what the model runs.
struct OwnedAccount {
    Account* account = nullptr;
    AccountRuns* runs = nullptr;
};

// Each is asked for on every use, so a part a test put in is the one used.
struct AppParts {
    AutofillRuns& (*autofill)() = nullptr;
    BucketShelf& (*buckets)() = nullptr;
    VaultFollowers& (*followers)() = nullptr;
    // The vault was erased: the icons fetched for its sites go.
    void (*clearIcons)() = nullptr;
    // Makes a model's service account, a child of parent.
    OwnedAccount (*account)(AppModel& model, Settings& settings, Clock& clock, QObject* parent) = nullptr;

    static void serve(AppParts parts);
    static AutofillRuns& autofillRuns();
    static BucketShelf& bucketShelf();
    static VaultFollowers& vaultFollowers();
    static void clearSiteIcons();
    // None until served.
    static OwnedAccount makeAccount(AppModel& model, Settings& settings, Clock& clock, QObject* parent);
};

}  // namespace tb::app
