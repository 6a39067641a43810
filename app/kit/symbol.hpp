// Symbols by the names views use ("eye", "checkmark", "arrow.up.right"),
// drawn from the Material Icons font through one table.
#pragma once

#include <QString>

namespace tb::app::kit {

inline constexpr char symbol_font[] = "Material Icons";

// The glyph drawing the named symbol, or an empty text when the table has
// none (logged once per name).
QString symbol_glyph(const QString& name);

}  // namespace tb::app::kit
