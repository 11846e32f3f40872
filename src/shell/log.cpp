/*
 * Builds the complete line, newline included, before one fwrite to stderr, then flushes so it
 * appears at once.
 */
#include "shell/log.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "database/database.h"

namespace tv::shell {

void logLine(std::string_view text) {
  std::string line = db::FormatLocal(std::chrono::system_clock::now(), "%Y/%m/%d %H:%M:%S ");
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tv::shell
