// QString and ICU's UnicodeString are both UTF-16: copies between them.
#pragma once

#include <QString>
#include <unicode/unistr.h>

namespace tb::app {

inline icu::UnicodeString to_icu(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(s.utf16()), int32_t(s.size()));
}

inline QString from_icu(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

}  // namespace tb::app
