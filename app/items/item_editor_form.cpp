// What the editor's form asks of its model beyond the state: the strength
// and icon tasks keyed by the value and the url, the generator's hand-back,
// the duplicate alert's pair, the date rows' days and the SSH key menu.
#include <QJsonArray>
#include <QJsonObject>
#include <QVariantMap>

#include "app_model.hpp"
#include "clock.hpp"
#include "core.hpp"
#include "item_editor.hpp"
#include "json.hpp"
#include "site_icons.hpp"

namespace tb::app {
namespace {

using namespace std::chrono_literals;

constexpr auto rate_after = 250ms;
constexpr auto icon_after = 700ms;

using json::key;

// "very weak" → "Very Weak".
QString capitalised(const QString& label) {
    // Only a letter at the start or right after a space is raised: "semi-weak" becomes
    // "Semi-weak".
    QString out = label;
    bool start = true;
    for (QChar& c : out) {
        if (start && c.isLetter()) c = c.toUpper();
        start = c.isSpace();
    }
    return out;
}

bool rated(ItemKind kind) {
    return kind == ItemKind::password || kind == ItemKind::wifi || kind == ItemKind::server;
}

}  // namespace

// Runs once per editor: a second round of connects would start both tasks twice for each change.
// The two direct starts at the end cover a value and url that were set before the connects.
void ItemEditorModel::follow() {
    if (following_) return;
    following_ = true;
    const auto startRating = [this] { rating_.start(value_, [this](CancelToken c) { return rate(c); }); };
    const auto startIcon = [this] { icon_.start(url_, [this](CancelToken c) { return findIcon(c); }); };
    connect(this, &ItemEditorModel::valueChanged, this, startRating);
    connect(this, &ItemEditorModel::urlChanged, this, startIcon);
    connect(this, &ItemEditorModel::nameChanged, this, [this] {
        // Tests the name untrimmed, so even a space takes the warning away; nameGiven() trims and
        // raises it again on the next save.
        if (needsName_ && !name_.isEmpty()) setNeedsName(false);
    });
    startRating();
    startIcon();
}

QCoro::Task<> ItemEditorModel::rate(CancelToken cancel) {
    QPointer self(this);
    // Sits before the pause, so an emptied value loses its old rating at once instead of keeping
    // it for another 250 ms.
    if (!rated(kind_) || value_.isEmpty()) {
        setStrength(std::nullopt);
        co_return;
    }
    Clock& clock = model_ ? model_->clock() : Clock::system();
    co_await clock.sleep(rate_after);
    // The editor may have been destroyed during the wait, so self is tested before a member is
    // touched. A run cancelled here has not yet sent the value to the core.
    if (!self || cancel.cancelled()) co_return;
    QString method = QStringLiteral("password_strength");
    // Read after the pause, so the call carries the username and name as they are now. A change to
    // either alone starts no new rating; follow() starts one on valueChanged only.
    QJsonObject params{{key("password"), value_}, {key("inputs"), QJsonArray{username_, name_}}};
    const auto reply = co_await Core::call(std::move(method), std::move(params));
    // A newer value's run owns the label now.
    if (!self || cancel.cancelled() || !reply) co_return;
    const QJsonObject o = reply->toObject();
    const QJsonValue label = o.value(key("label"));
    // A missing or non-numeric score counts as 0 and a label that is no text as "". A failed call
    // has already returned above and leaves the previous rating standing.
    const int score = o.value(key("score")).toInt(0);
    setStrength(EditorStrength{score, label.isString() ? capitalised(label.toString()) : QString()});
}

QCoro::Task<> ItemEditorModel::findIcon(CancelToken cancel) {
    QPointer self(this);
    std::optional<QString> host = SiteIcons::host(url_);
    if (!host) {
        if (iconHost_ && !cancel.cancelled()) setIconHost(std::nullopt);
        co_return;
    }
    // A change that leaves the host the same, such as one in the url's path, ends here without a
    // wait.
    if (host == iconHost_) co_return;
    Clock& clock = model_ ? model_->clock() : Clock::system();
    co_await clock.sleep(icon_after);
    if (!self || cancel.cancelled()) co_return;
    setIconHost(std::move(host));
}

void ItemEditorModel::useGenerated(const QString& password) {
    setValue(password);
    setShowValue(true);
    setGenerating(false);
}

QVariant ItemEditorModel::duplicateCopy() const {
    if (!duplicate_) return {};
    const Duplicate& other = duplicate_->other;
    return QVariantMap{{QStringLiteral("saved"), duplicate_->saved}, {QStringLiteral("id"), other.id},
                       {QStringLiteral("vaultID"), other.vaultID}, {QStringLiteral("vault"), other.vault},
                       {QStringLiteral("name"), other.name}};
}

// Reads the keys duplicateCopy() writes, so the two must change together. It does not look at
// duplicate_, which may have been cleared by now. A missing key reads as "", and a pair without an
// "id" starts nothing.
void ItemEditorModel::startUseDuplicateOf(const QVariantMap& pair) {
    Duplicate other;
    other.id = pair.value(QStringLiteral("id")).toString();
    other.vaultID = pair.value(QStringLiteral("vaultID")).toString();
    other.vault = pair.value(QStringLiteral("vault")).toString();
    other.name = pair.value(QStringLiteral("name")).toString();
    if (other.id.isEmpty()) return;
    useDuplicate(pair.value(QStringLiteral("saved")).toString(), std::move(other));
}

QString ItemEditorModel::duplicateQuestion(const QString& vault, const QString& name) const {
    return tr("“%1” already has an item with this value (%2). Add that item to this vault instead?").arg(vault, name);
}

QVariant ItemEditorModel::day(const QString& text) const {
    const auto day = DetailSpec::parseDay(text);
    if (!day) return {};
    return QVariantMap{{QStringLiteral("year"), day->year()},
                       {QStringLiteral("month"), day->month()},
                       {QStringLiteral("day"), day->day()}};
}

QString ItemEditorModel::dayText(int year, int month, int day) const {
    // QDate checks the calendar: 2023, 2, 30 is invalid and gives "", while 2024, 2, 29 is
    // formatted.
    const QDate date(year, month, day);
    return date.isValid() ? DetailSpec::dayFormat().format(date) : QString();
}

QString ItemEditorModel::today() const {
    const QDateTime now = model_ ? model_->clock().wall() : Clock::system().wall();
    return DetailSpec::dayFormat().format(DateStyles::localDay(now));
}

QStringList ItemEditorModel::sshKeyNames() const {
    QStringList out;
    if (!model_) return out;
    for (const Entry& e : model_->entries())
        if (json::text(e.raw(), key("kind")) == QLatin1String("ssh_key")) out << json::text(e.raw(), key("name"));
    return out;
}

}  // namespace tb::app
