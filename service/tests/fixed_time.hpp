// The fixed instant and clock the service tests share.
#pragma once

#include "time.hpp"

namespace tb::service::test_time {

inline const Time t0 = Time::parse("2025-03-01T10:00:00Z").value();
inline const FixedClock clock0{t0};

}  // namespace tb::service::test_time
