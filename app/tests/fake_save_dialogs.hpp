// The save dialog as tests answer it: records each request, and answers
// the open one when the test says.
#pragma once

#include <QString>
#include <QList>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

#include "save_dialog.hpp"

namespace tb::testing {

struct FakeSaveDialogs : app::SaveDialogs {
    struct Open {
        Done done;
        bool closed = false;
    };
    QStringList asked;  // the names proposed
    QList<Ask> asks;    // every request in full, modality included
    std::shared_ptr<Open> open;
    int closedUnanswered = 0;

    struct Request : app::SaveDialogs::Request {
        FakeSaveDialogs& dialogs;
        std::shared_ptr<Open> state;
        Request(FakeSaveDialogs& d, std::shared_ptr<Open> s) : dialogs(d), state(std::move(s)) {}
        ~Request() override {
            if (!state->closed) ++dialogs.closedUnanswered;
            state->closed = true;
        }
    };

    FakeSaveDialogs() { use(this); }
    ~FakeSaveDialogs() override { use(nullptr); }

    std::unique_ptr<app::SaveDialogs::Request> present(const Ask& ask, QWindow*, Done done) override {
        asked << ask.name;
        asks << ask;
        open = std::make_shared<Open>(Open{std::move(done)});
        return std::make_unique<Request>(*this, open);
    }
    // Several files: answered through answerMany.
    DoneMany doneMany;
    std::unique_ptr<app::SaveDialogs::Request> presentSeveral(const Ask& ask, QWindow*, DoneMany done) override {
        asked << ask.name;
        asks << ask;
        open = std::make_shared<Open>();
        doneMany = std::move(done);
        return std::make_unique<Request>(*this, open);
    }
    // The user's files, or none for Cancel.
    void answerMany(QStringList paths) {
        auto state = open;
        state->closed = true;
        auto done = std::exchange(doneMany, nullptr);
        done(std::move(paths));
    }
    bool showing() const { return open && !open->closed; }
    // The user's answer: a path, or none for Cancel.
    void answer(std::optional<QString> path) {
        auto state = open;
        state->closed = true;
        state->done(std::move(path));
    }
};

}  // namespace tb::testing
