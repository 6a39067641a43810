// Where decrypted copies go: a private folder of this user's under the
// cache folder (the home file system; the system temporary folder is
// shared by every user, the runtime folder is a small tmpfs), emptied at
// start, at every lock and at quit, since a copy may outlive the task that
// made it.
#pragma once

#include <QString>

#include "app_error.hpp"

namespace tb::app::exports {

// $XDG_CACHE_HOME (else ~/.cache) + "/io.tambrel.Tambrel/export".
QString root();
// The root, made 0700 when missing; refused when it is a symbolic link,
// not a folder or not this user's.
Expected<QString> privateRoot();
// The absolute path of a new copy named after name: alone in a fresh
// folder "tambrel-export/<UUID>" (0700) of the root.
Expected<QString> newCopy(const QString& name);
// name with "/" as "-"; "file" for an empty name, "." and "..".
QString copyName(const QString& name);
// Removes everything inside the root, following no symbolic link; the
// root itself stays. Nothing when the root is not a private folder.
void purge();

}  // namespace tb::app::exports
