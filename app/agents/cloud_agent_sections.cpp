#include "cloud_agent_sections.hpp"

#include "dates.hpp"

namespace tb::app {

QString CloudAgentsSections::when(const QDateTime& date, const QDateTime& now) {
    if (DateStyles::localDay(date) == DateStyles::localDay(now)) return DateStyles::shortTime(date);
    return DateStyles::abbreviatedDateTime(date);
}

}  // namespace tb::app
