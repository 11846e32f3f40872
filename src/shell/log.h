#pragma once
#include <string_view>

namespace tv::shell {
// One diagnostic line on stderr, prefixed with the local "YYYY/MM/DD HH:MM:SS ".
void logLine(std::string_view text);
}  // namespace tv::shell
