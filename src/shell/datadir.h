#pragma once
#include <string>

#include "database/database.h"

namespace tv::shell {
// The user configuration directory: $XDG_CONFIG_HOME when set and absolute,
// else $HOME/.config, else ".".
std::string configBase();
// Creates <base>/Trevanto/data (0755, with missing parents) and returns it.
db::Result<std::string> ensureDataDir(const std::string& base);
}  // namespace tv::shell
