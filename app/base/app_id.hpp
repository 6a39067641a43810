// The application's identity and where it keeps its data.
#pragma once

#include <QString>

namespace tb::app {

// The bundle identifier; gateway threads take its prefix plus ".core"
// ("io.tambrel.core", within Linux's 15-byte thread names).
inline constexpr char app_id[] = "io.tambrel.Tambrel";
inline constexpr char core_thread_name[] = "io.tambrel.core";

// $XDG_DATA_HOME (else ~/.local/share) + "/io.tambrel.Tambrel/tambrel".
QString data_dir();

}  // namespace tb::app
