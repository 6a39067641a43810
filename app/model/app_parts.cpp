#include "app_parts.hpp"

namespace tb::app {

namespace {

AppParts served;

class NoAutofill final : public AutofillRuns {
public:
    void bind(AppModel&) override {}
    void watch() override {}
    QCoro::Task<> refresh() override { co_return; }
    QCoro::Task<> clear() override { co_return; }
};

class NoBuckets final : public BucketShelf {
public:
    QCoro::Task<> loadBuckets() override { co_return; }
    std::optional<QString> bucketName(const QString&) const override { return std::nullopt; }
    void forgetBuckets() override {}
};

class NoFollowers final : public VaultFollowers {
public:
    QCoro::Task<> apply() override { co_return; }
    QCoro::Task<> locked() override { co_return; }
};

}  // namespace

void AppParts::serve(AppParts parts) { served = parts; }

AutofillRuns& AppParts::autofillRuns() {
    static NoAutofill none;
    return served.autofill ? served.autofill() : none;
}

BucketShelf& AppParts::bucketShelf() {
    static NoBuckets none;
    return served.buckets ? served.buckets() : none;
}

VaultFollowers& AppParts::vaultFollowers() {
    static NoFollowers none;
    return served.followers ? served.followers() : none;
}

void AppParts::clearSiteIcons() {
    if (served.clearIcons) served.clearIcons();
}

OwnedAccount AppParts::makeAccount(AppModel& model, Settings& settings, Clock& clock, QObject* parent) {
    return served.account ? served.account(model, settings, clock, parent) : OwnedAccount{};
}

}  // namespace tb::app
