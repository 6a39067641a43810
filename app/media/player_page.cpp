/*
 * Turns a bucket and a file into a playable address. The two setters and componentComplete lead to
 * restart, which starts prepare only once both values are there and the state is still Preparing.
 * prepare then ends in Playing or Failed, and only a file with another id brings the state back to
 * Preparing. url_ and handle_ are set together and dropped together.
 */
#include "player_page.hpp"

#include <QPointer>

#include "media_stream.hpp"

namespace tb::app {

PlayerPage::PlayerPage(QObject* parent) : QObject(parent) {}

PlayerPage::~PlayerPage() = default;

void PlayerPage::componentComplete() {
    building_ = false;
    restart();
}

void PlayerPage::setBucket(const QString& bucket) {
    if (bucket == bucket_) return;
    bucket_ = bucket;
    emit fileChanged();
    restart();
}

void PlayerPage::setFile(const VaultFile& file) {
    if (file == file_) return;
    // A changed record with the same id only notifies; what is playing or being prepared goes on.
    const bool other = file.id != file_.id;
    file_ = file;
    emit fileChanged();
    if (!other) return;
    // Another file starts over in the preparing state.
    task_.cancel();
    handle_.reset();
    url_.clear();
    state_ = State::Preparing;
    emit stateChanged();
    restart();
}

QUrl PlayerPage::source() const { return state_ == State::Playing ? url_ : QUrl(); }

bool PlayerPage::played(const QString& kind) {
    return kind == QLatin1String("video") || kind == QLatin1String("audio");
}

QString PlayerPage::time(qint64 ms) {
    // Part seconds are dropped: 3599999 ms gives 3599 s and "59:59", while 3600000 ms is the first
    // to show hours, as "1:00:00".
    const qint64 s = ms > 0 ? ms / 1000 : 0;
    auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (s < 3600) return QStringLiteral("%1:%2").arg(s / 60).arg(two(s % 60));
    return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(two(s / 60 % 60), two(s % 60));
}

void PlayerPage::leave() {
    task_.cancel();
    // source() notifies through stateChanged, so the signal is needed when an address goes,
    // although state_ itself stays as it is.
    const bool had = !url_.isEmpty();
    handle_.reset();
    url_.clear();
    if (had) emit stateChanged();
}

void PlayerPage::restart() {
    // QML assigns bucket and file one after the other; building_ holds the start back until
    // componentComplete.
    if (building_ || file_.id.isEmpty() || bucket_.isEmpty() || state_ != State::Preparing) return;
    task_.start(bucket_ + QLatin1Char('/') + file_.id,
                [this](CancelToken token) { return prepare(token, bucket_, file_); });
}

QCoro::Task<> PlayerPage::prepare(CancelToken token, QString bucket, VaultFile file) {
    // The page can be destroyed while the loader runs, so members are touched only after self has
    // been checked.
    QPointer<PlayerPage> self(this);
    auto asset = co_await DecryptingLoader::asset(bucket, file);
    // Dropped here when the page left or moved on: the address goes too.
    if (!self || token.cancelled() || self->file_.id != file.id) co_return;
    if (asset) {
        url_ = asset->url;
        handle_ = std::move(asset->handle);
        state_ = State::Playing;
    } else {
        state_ = State::Failed;
    }
    emit stateChanged();
}

}  // namespace tb::app
