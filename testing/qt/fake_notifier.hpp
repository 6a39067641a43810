// Desktop notifications in memory: what was posted, with the ids a
// freedesktop service would give, and clicks a test makes.
#pragma once

#include <QPointer>
#include <vector>

#include "breach_alert.hpp"
#include "notifier.hpp"

namespace tb::testing {

class FakeNotifier final : public app::Notifier {
public:
    struct Posted {
        app::Notification note;
        uint id = 0;
        // The id of the notification it replaced, or 0.
        uint replaces = 0;
    };
    std::vector<Posted> posts;
    // Answers as a desktop without a notification service.
    bool refuse = false;

    QCoro::Task<bool> post(app::Notification note, QObject* owner, Clicked clicked) override {
        if (refuse) co_return false;
        uint replaces = 0;
        for (const Held& h : held_)
            if (h.identifier == note.identifier) replaces = h.id;
        const uint id = replaces ? replaces : ++next_;
        std::erase_if(held_, [&](const Held& h) { return h.id == id; });
        held_.push_back({note.identifier, id, note.userInfo, owner, std::move(clicked)});
        posts.push_back({std::move(note), id, replaces});
        co_return true;
    }
    // A click on the notification shown with that id; false when none is.
    bool click(uint id) {
        for (const Held& h : held_)
            if (h.id == id && h.owner && h.clicked) {
                const Held copy = h;
                copy.clicked(copy.userInfo);
                return true;
            }
        return false;
    }
    QStringList titles() const {
        QStringList out;
        for (const Posted& p : posts) out << p.note.title;
        return out;
    }

private:
    struct Held {
        QString identifier;
        uint id;
        QVariantMap userInfo;
        QPointer<QObject> owner;
        Clicked clicked;
    };
    std::vector<Held> held_;
    uint next_ = 0;
};

// The leak alerts go to a fake for as long as this lives.
struct FakeBreachAlerts {
    FakeNotifier notifier;
    FakeBreachAlerts() { app::BreachAlert::shared().bind(&notifier); }
    ~FakeBreachAlerts() { app::BreachAlert::shared().bind(nullptr); }
    FakeBreachAlerts(const FakeBreachAlerts&) = delete;
    FakeBreachAlerts& operator=(const FakeBreachAlerts&) = delete;
};

}  // namespace tb::testing
