// The cloud-agent texts that the settings sections and the approval sheet
// share.
#pragma once

#include <QDateTime>
#include <QString>

namespace tb::app {

class CloudAgentsSections {
public:
    // The time alone for a date within now's local day, else the
    // abbreviated date and the time; the current locale.
    static QString when(const QDateTime& date, const QDateTime& now);
};

}  // namespace tb::app
