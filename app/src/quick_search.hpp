// The quick-search panel and its global hot key as the shell drives them.
// A stand-in until the panel lands: each operation only records the call.
#pragma once

#include <QObject>

#include "call_log.hpp"
#include "shared.hpp"

namespace tb::app {

class QuickSearch : public QObject, public Shared<QuickSearch> {
    Q_OBJECT

public:
    explicit QuickSearch(QObject* parent) : QObject(parent) {}
    void show() { CallLog::shared().add(QStringLiteral("QuickSearch.show")); }
    void setHotKey(bool enabled) {
        CallLog::shared().add(QStringLiteral("QuickSearch.setHotKey(%1)").arg(enabled ? "true" : "false"));
    }
};

}  // namespace tb::app
