#pragma once

#include <string>

namespace platform {

// The user's runtime folder, where the lock files and the simulator's socket
// live: XDG_RUNTIME_DIR when it names a folder, else /tmp.
std::string RuntimeFolder();

// True when RuntimeFolder() is the user's own folder rather than the shared
// /tmp, so that names placed there need not carry the user id.
bool RuntimeFolderIsPrivate();

}  // namespace platform
