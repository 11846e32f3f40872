/*
 * Finds the user's configuration directory and creates the program's data directory below it,
 * reporting a failure as an error value that names the path.
 */
#include "shell/datadir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tv::shell {

std::string configBase() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config";
  return ".";
}

db::Result<std::string> ensureDataDir(const std::string& base) {
  namespace fs = std::filesystem;
  const fs::path program = fs::path(base) / "Trevanto";
  const fs::path dir = program / "data";
  fs::path partial;
  for (const fs::path& part : dir) {
    partial /= part;
    // EEXIST is accepted because the walk starts at parents that are already there, such as "/"
    // and "/home".
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(db::Error{"mkdir " + partial.string() + ": " + std::strerror(errno)});
    }
  }
  std::error_code ec;
  // mkdir gives EEXIST for a plain file too, so the loop alone doesn't prove that a directory is
  // there.
  if (!fs::is_directory(dir, ec)) {
    return std::unexpected(db::Error{"mkdir " + dir.string() + ": not a directory"});
  }
  // Other accounts of the machine must not read the data, also of an older installation.
  ::chmod(program.c_str(), 0700);
  ::chmod(dir.c_str(), 0700);
  return dir.string();
}

}  // namespace tv::shell
