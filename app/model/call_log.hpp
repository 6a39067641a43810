// The record of calls into models that are still stand-ins: each appends
// "Class.operation" here, so tests see what the application model asked of
// them and in which order. Main thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace tb::app {

class CallLog {
public:
    static CallLog& shared() {
        static CallLog log;
        return log;
    }
    void add(const QString& call) {
        entries.append(call);
        if (observer) observer(call);
    }
    QStringList entries;
    // Runs with every new entry.
    std::function<void(const QString&)> observer;
};

}  // namespace tb::app
