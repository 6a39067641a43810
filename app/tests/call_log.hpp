// What the tests' recorders were asked: the recorded desktop services and
// AutoFill append "Class.operation" here, so a test sees what the
// application model asked of them and in which order. Main thread only.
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
