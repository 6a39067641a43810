// What the bucket sheets' and menu's tests share: a model signed in (or
// not) with the files model bound to it, buckets by kind and role, and
// the text a failed command shows.
#pragma once

#include <QJsonArray>
#include <QTest>
#include <optional>

#include "account.hpp"
#include "file_records.hpp"
#include "files_model.hpp"
#include "model_harness.hpp"
#include "tr.hpp"

namespace tb::testing {

inline app::FileBucket bucket(const QString& id, const QString& name, const QString& kind,
                              const QString& role = QStringLiteral("owner")) {
    app::FileBucket b;
    b.id = id;
    b.name = name;
    b.kind = kind;
    b.role = role;
    return b;
}

struct BucketHarness {
    Harness h;
    app::FilesModel& files = app::FilesModel::shared();

    explicit BucketHarness(bool signedIn = true) {
        files.bind(h.model.get(), &test_clock());
        h.fake.fallback("secrets_sync", FakeCore::Reply::ok(QJsonObject{{"synced", true}}));
        h.reach(status(true, true, signedIn ? std::optional<QString>("me@example.com") : std::nullopt));
        h.fake.fallback("list_buckets", FakeCore::Reply::ok(QJsonArray{}));
    }
    ~BucketHarness() {
        h.fake.release();
        Harness::settle([&] { return h.fake.quiet(); });
        QTest::qWait(5);
        files.setBanner(std::nullopt);
        files.setBuckets({});
        files.bind(nullptr, nullptr);
    }
    // The text a command failing with raw shows.
    QString explained(const QString& raw) const {
        return h.model->accountModel().explain(app::AppError{app::core_text(raw), "error", raw});
    }
};

}  // namespace tb::testing
