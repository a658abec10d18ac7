/*
 * Picks the folder for per-user runtime files: XDG_RUNTIME_DIR when it is set, non-empty and an
 * existing directory, else /tmp.
 */
#include "platform/runtime_folder.h"

#include <sys/stat.h>

#include <cstdlib>

namespace platform {
namespace {

const char* PrivateFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info {};
  if (runtime != nullptr && *runtime != '\0' && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) {
    return runtime;
  }
  return nullptr;
}

}  // namespace

std::string RuntimeFolder() {
  const char* folder = PrivateFolder();
  return folder != nullptr ? folder : "/tmp";
}

// Checks the environment again on each call rather than caching the answer.
bool RuntimeFolderIsPrivate() { return PrivateFolder() != nullptr; }

}  // namespace platform
