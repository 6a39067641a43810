// Makes an ICU time zone the current one for the life of the object.
#pragma once

#include <memory>
#include <unicode/timezone.h>

namespace tb::testing {

class ScopedZone {
public:
    explicit ScopedZone(const char* id) : previous_(icu::TimeZone::createDefault()) {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(id));
    }
    ~ScopedZone() { icu::TimeZone::adoptDefault(previous_.release()); }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::unique_ptr<icu::TimeZone> previous_;
};

}  // namespace tb::testing
