/*
 * Waits for link requests from the app model, puts them up one at a time and sends back the user's
 * answer. A change of model, window, visibility or activity recomputes the scene phase. A watch
 * run keyed by that phase moves replies into a queue, and from there into the single current
 * request. dismissed() must clear that request before the next can come up. The sheet model keeps
 * its own state, going from Asking through Sending to Done or Failed.
 */
#include "link_requests.hpp"

#include <chrono>
#include <utility>

#include "app_activity.hpp"
#include "clock.hpp"
#include "setup_device.hpp"

namespace tb::app {

using namespace std::chrono_literals;

LinkRequestWatcherModel::LinkRequestWatcherModel(QObject* parent) : QObject(parent) {}

QObject* LinkRequestWatcherModel::modelObject() const { return model_; }

void LinkRequestWatcherModel::setModelObject(QObject* model) { setModel(qobject_cast<AppModel*>(model)); }

void LinkRequestWatcherModel::setModel(AppModel* model) {
    if (model_ == model) return;
    model_ = model;
    emit modelChanged();
    follow();
}

void LinkRequestWatcherModel::setWindow(QWindow* window) {
    if (window_ == window) return;
    window_ = window;
    emit windowChanged();
    follow();
}

QStringList LinkRequestWatcherModel::queued() const {
    QStringList ids;
    for (const auto& ask : queue_) ids << ask.id;
    return ids;
}

LinkRequestWatcherModel::ScenePhase LinkRequestWatcherModel::phaseFor(const QWindow* window, bool active) {
    // Minimised is tested as a flag because a window can hold several states at once. A null
    // window counts as background, so no run waits before one is set.
    if (!window || !window->isVisible() || (window->windowStates() & Qt::WindowMinimized))
        return ScenePhase::Background;
    return active ? ScenePhase::Active : ScenePhase::Inactive;
}

void LinkRequestWatcherModel::follow() {
    // Old connections go first, so that a replaced model or window can no longer start a run. The
    // closing update() takes the new pair's phase at once instead of waiting for a signal.
    for (const auto& c : watched_) disconnect(c);
    watched_.clear();
    auto update = [this] {
        const ScenePhase phase = phaseFor(window_, model_ && model_->activity().active());
        if (phase != phase_) {
            phase_ = phase;
            emit scenePhaseChanged();
        }
        if (!model_) return runs_.cancel();
        runs_.start(QString::number(int(phase_)), [this](CancelToken token) { return watch(token); });
    };
    if (model_) {
        watched_ << connect(&model_->activity(), &AppActivity::becameActive, this, update);
        watched_ << connect(&model_->activity(), &AppActivity::resignedActive, this, update);
    }
    if (window_) {
        watched_ << connect(window_, &QWindow::visibleChanged, this, update);
        watched_ << connect(window_, &QWindow::windowStateChanged, this, update);
    }
    update();
}

QCoro::Task<> LinkRequestWatcherModel::watch(CancelToken token) {
    QPointer self(this);
    if (phase_ == ScenePhase::Background || token.cancelled()) co_return;
    while (self && !token.cancelled()) {
        // Read afresh on each pass, so a model replaced meanwhile is used from the next pass on,
        // and a deleted one ends the run.
        QPointer model = model_;
        if (!model) co_return;
        Clock& clock = model->clock();
        if (ask_) {
            // While a request is up nothing is fetched; the run looks once a second whether
            // dismissed() has cleared it.
            co_await clock.sleep(1s);
            continue;
        }
        if (!queue_.isEmpty()) {
            present();
            continue;
        }
        auto found = co_await model->waitForLinkRequests(since_);
        if (!self) co_return;
        if (!found) {
            // What a cancelled run left waits for no sleep.
            if (queue_.isEmpty()) co_await clock.sleep(15s);
            continue;
        }
        // Kept even by a cancelled run; its requests wait for the next.
        since_ = found->since;
        enqueue(found->asks);
    }
}

void LinkRequestWatcherModel::enqueue(const QList<AppModel::LinkAsk>& asks) {
    for (const auto& ask : asks) {
        // An id is dropped if it was shown before or is already queued: with b shown and c queued,
        // a reply of b, c, d adds only d.
        if (shown_.contains(ask.id)) continue;
        bool known = false;
        for (const auto& waiting : queue_) known = known || waiting.id == ask.id;
        if (!known) queue_ << ask;
    }
}

void LinkRequestWatcherModel::present() {
    AppModel::LinkAsk ask = queue_.takeFirst();
    if (shown_.contains(ask.id)) return;
    // Recorded before the move below, which may empty the local id. Ids stay in shown_, so a
    // request comes up once in this object's life.
    shown_ << ask.id;
    ask_ = std::move(ask);
    emit askChanged();
}

void LinkRequestWatcherModel::dismissed() {
    if (!ask_) return;
    ask_.reset();
    emit askChanged();
}

LinkRequestSheetModel::LinkRequestSheetModel(QObject* parent) : QObject(parent) {}

QObject* LinkRequestSheetModel::modelObject() const { return model_; }

void LinkRequestSheetModel::setModelObject(QObject* model) {
    auto* app = qobject_cast<AppModel*>(model);
    if (model_ == app) return;
    model_ = app;
    emit modelChanged();
}

bool LinkRequestSheetModel::comparable() const { return comparable_code(confirmation_); }

void LinkRequestSheetModel::setStage(Stage stage, QString message) {
    stage_ = stage;
    message_ = std::move(message);
    emit stageChanged();
}

void LinkRequestSheetModel::allow() {
    if (stage_ == Stage::Asking && comparable()) answer(true);
}

void LinkRequestSheetModel::refuse() {
    if (stage_ == Stage::Asking) answer(false);
}

// A refusal is sent without entering Sending and closes the sheet on success; an error in either
// answer ends in Failed. The sheet can be destroyed during the wait, so self is tested before any
// member is touched.
QCoro::Task<> LinkRequestSheetModel::answer(bool allow) {
    QPointer self(this);
    QPointer model = model_;
    if (allow) setStage(Stage::Sending);
    if (!model) co_return;
    const auto answered = co_await model->answerLinkRequest(id_, allow);
    if (!self) co_return;
    if (!answered) setStage(Stage::Failed, answered.error().message);
    else if (allow) setStage(Stage::Done);
    else emit dismiss();
}

void LinkRequestSheetModel::escape() {
    switch (stage_) {
    case Stage::Asking: refuse(); break;
    case Stage::Done:
    case Stage::Failed: emit dismiss(); break;
    case Stage::Sending: break;
    }
}

void LinkRequestSheetModel::enter() {
    if (stage_ == Stage::Done) emit dismiss();
}

}  // namespace tb::app
