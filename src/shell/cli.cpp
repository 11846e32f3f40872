/*
 * Turns the argument list into Options, or into a CliExit that carries the exit status and the
 * text to print. Arguments are read left to right into one Options that starts from the defaults,
 * so a repeated option keeps its last value and the first problem ends parsing.
 */
#include "shell/cli.h"

#include <charconv>

namespace tv::shell {
namespace {

bool parseBool(const std::string& text, bool& out) {
  static const char* const kTrue[] = {"1", "t", "T", "true", "TRUE", "True"};
  static const char* const kFalse[] = {"0", "f", "F", "false", "FALSE", "False"};
  for (const char* t : kTrue) {
    if (text == t) return out = true, true;
  }
  for (const char* f : kFalse) {
    if (text == f) return out = false, true;
  }
  return false;
}

// from_chars takes a minus but no plus, so a leading plus is removed first. The text must be a
// decimal number to its end: "80a" and values beyond int64_t fail.
bool parseInt(const std::string& text, int64_t& out) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return false;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

std::string usage(const std::string& program) {
  return "Usage of " + program +
         ":\n"
         "  -port int\n"
         "    \tweb 模式监听端口 (default 17821)\n"
         "  -web\n"
         "    \t仅启动本地 HTTP 服务，便于浏览器调试\n";
}

std::expected<Options, CliExit> parseCommandLine(const std::vector<std::string>& args) {
  const std::string program = args.empty() ? "trevanto" : args[0];
  auto bad = [&](const std::string& why) { return std::unexpected(CliExit{2, why + "\n" + usage(program)}); };
  Options opts;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as a non-option too.
    if (arg.size() < 2 || arg[0] != '-') break;  // the first non-option ends the options
    if (arg == "--") break;
    std::string body = arg.substr(arg[1] == '-' ? 2 : 1);
    // Rejects what is left of "---web" ("-web") and "-=1" ("=1").
    if (body.empty() || body[0] == '-' || body[0] == '=') return bad("bad flag syntax: " + arg);
    size_t eq = body.find('=');
    const std::string name = body.substr(0, eq);
    // Kept apart from the value, so that "-port=" is an empty value and fails, while "-port" takes
    // the next argument.
    const bool hasValue = eq != std::string::npos;
    const std::string value = hasValue ? body.substr(eq + 1) : "";

    if (name == "h" || name == "help") return std::unexpected(CliExit{0, usage(program)});
    if (name == "web") {
      if (hasValue && !parseBool(value, opts.web)) {
        return bad("invalid boolean value \"" + value + "\" for -web: parse error");
      }
      // A switch never consumes the next argument: in "-web false" the word "false" ends the
      // options and web stays true.
      if (!hasValue) opts.web = true;
    } else if (name == "port") {
      std::string text = value;
      if (!hasValue) {
        if (i + 1 >= args.size()) return bad("flag needs an argument: -port");
        // Advancing i here keeps the loop from reading the value as an option.
        text = args[++i];
      }
      if (!parseInt(text, opts.port)) return bad("invalid value \"" + text + "\" for flag -port: parse error");
    } else {
      return bad("flag provided but not defined: -" + name);
    }
  }
  return opts;
}

}  // namespace tv::shell
