/*
 * Turns an alert window into an awaitable answer. ask_approval() hands a prompt to the QML window
 * and sleeps until the prompt emits its one choice, then takes both down. The last button must be
 * the refusing one, since closing the window and failing to open it both answer with its index.
 */
#include "approval_window.hpp"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include "qml_windows.hpp"
#include "window_calls.hpp"

namespace tb::app {

ApprovalPrompt::ApprovalPrompt(Approval approval, QObject* parent) : QObject(parent), approval_(std::move(approval)) {}

void ApprovalPrompt::choose(int index) {
    if (done_ || index < 0 || index >= approval_.buttons.size()) return;
    // Set before the signal, so a dismiss() set off by closing the window cannot answer a second
    // time.
    done_ = true;
    emit chosen(index);
}

void ApprovalPrompt::dismiss() { choose(int(approval_.buttons.size()) - 1); }

QCoro::Task<int> ask_approval(Approval approval) {
    // Made with the first alert; goes with the application.
    static QPointer<QQmlEngine> engine;
    if (!engine) {
        // Ownership passes from the returned pointer to the application object on the next line.
        engine = make_engine().release();
        engine->setParent(QCoreApplication::instance());
    }
    auto* prompt = new ApprovalPrompt(std::move(approval), nullptr);
    QPointer<QQuickWindow> window = create_window(*engine, QUrl(QLatin1String(approval_window_url)),
                                                  {{QStringLiteral("prompt"), QVariant::fromValue(prompt)}});
    if (!window) {
        // Not shown: refused.
        const int refuse = int(prompt->buttons().size()) - 1;
        // The prompt has no parent, so each way out must delete it.
        delete prompt;
        co_return refuse;
    }
    bringForward(*window);
    const int chosen = co_await qCoro(prompt, &ApprovalPrompt::chosen);
    // Hidden now, deleted later: the window's own handler may still run.
    if (window) {
        window->hide();
        window->deleteLater();
    }
    prompt->deleteLater();
    co_return chosen;
}

}  // namespace tb::app
