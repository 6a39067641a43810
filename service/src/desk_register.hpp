// The browser host registration of the desktop family: whether this data
// folder's launcher is registered, registering it and taking it back.
#pragma once

#include <sys/types.h>

#include "service.hpp"

namespace tb::service::desktop_api {

// The launcher registered for all browsers lies inside this data folder.
bool bridge_registered(Service& s);
// Whether the process's parent runs the program of a browser whose host
// manifest names this data folder's launcher: a browser starts the bridge
// as its own child. Blocks on the file system.
bool started_by_browser(Service& s, pid_t bridge);
// "desktop_browser_register": the launcher in the run folder, then one
// manifest per browser; [{"browser", "manifest"}].
Reply browser_register(Service& s, const json::Value& params);
// "desktop_browser_unregister": only a registration of this data folder's.
Reply browser_unregister(Service& s);

}  // namespace tb::service::desktop_api
