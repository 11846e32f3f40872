#pragma once
// The command line: -web and -port, single-dash options in the usual forms
// (-web, -web=true, -port 8080, -port=8080; a double dash works too).

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace tv::shell {

struct Options {
  bool web = false;
  int64_t port = 17821;
};

struct CliExit {
  int status;           // 0 for -h/-help, 2 for a bad command line
  std::string message;  // what to print on stderr, usage included
};

std::expected<Options, CliExit> parseCommandLine(const std::vector<std::string>& args);
std::string usage(const std::string& program);

}  // namespace tv::shell
