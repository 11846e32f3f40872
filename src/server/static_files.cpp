/*
 * Answers one request for a client file from bytes already held in memory. serveFile sets the
 * descriptive headers first, then lets If-Modified-Since end the answer with 304, and only after
 * that looks at Range, which leads to 206, 416 or the whole file with 200. The helpers report
 * unusable input by their return value, -1, false or RangeKind::None, and serveFile then goes on
 * as if the header had not been sent.
 */
#include "server/static_files.h"

#include <charconv>
#include <ctime>
#include <string>

namespace tv {
namespace {

std::string httpDate(int64_t secs) {
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm gmt{};
  gmtime_r(&t, &gmt);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &gmt);
  return std::string(buf, n);
}

// -1 when the text is not an HTTP date.
int64_t parseHttpDate(const std::string& text) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr) return -1;
  // timegm reads the fields as UTC; mktime would shift the result by the local time zone.
  return static_cast<int64_t>(timegm(&tm));
}

// The whole text must be a number: empty text, a sign, "12x" and a value too large for size_t all
// give false.
bool parseNumber(std::string_view text, size_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

struct ByteRange {
  size_t first, last;
};

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range. Several ranges are answered with the whole file.
enum class RangeKind { None, Valid, Unsatisfiable };
RangeKind parseRange(std::string_view header, size_t size, ByteRange& range) {
  constexpr std::string_view prefix = "bytes=";
  if (!header.starts_with(prefix)) return RangeKind::None;
  std::string_view ranges = header.substr(prefix.size());
  if (ranges.find(',') != std::string_view::npos) return RangeKind::None;
  size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) return RangeKind::None;
  std::string_view a = ranges.substr(0, dash), b = ranges.substr(dash + 1);
  size_t first = 0, last = 0;
  if (a.empty()) {
    size_t suffix = 0;
    if (!parseNumber(b, suffix)) return RangeKind::None;
    // The last 0 bytes, or any suffix of an empty file, name no byte; returning here also keeps
    // size - 1 below from wrapping.
    if (suffix == 0 || size == 0) return RangeKind::Unsatisfiable;
    // With size 1000, "bytes=-200" gives 800 to 999, and "bytes=-5000" gives the whole file, 0 to
    // 999.
    first = suffix >= size ? 0 : size - suffix;
    last = size - 1;
  } else {
    if (!parseNumber(a, first)) return RangeKind::None;
    // For an empty file size - 1 wraps to the largest size_t, but then first >= size holds below
    // and the value is not used.
    if (b.empty()) last = size - 1;
    else if (!parseNumber(b, last) || last < first) return RangeKind::None;
    if (first >= size) return RangeKind::Unsatisfiable;
    // An end past the file is cut: "bytes=900-2000" of 1000 bytes becomes 900 to 999.
    if (last >= size) last = size - 1;
  }
  range = {first, last};
  return RangeKind::Valid;
}

// The build names every file under assets/ after a hash of its content, so a name never changes its
// bytes; index.html and the rest keep their names and are checked again on each use.
std::string_view cacheControlFor(std::string_view name) {
  return name.starts_with("assets/") ? "public, max-age=31536000, immutable" : "no-cache";
}

}  // namespace

std::string_view contentTypeFor(std::string_view name) {
  size_t dot = name.rfind('.');
  // A name without a dot gives an empty extension, which matches no entry and so ends as
  // application/octet-stream.
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html; charset=utf-8"},  {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"}, {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},          {"map", "application/json"},
      {"svg", "image/svg+xml"},              {"png", "image/png"},
      {"jpg", "image/jpeg"},                 {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},                  {"webp", "image/webp"},
      {"ico", "image/x-icon"},               {"woff", "font/woff"},
      {"woff2", "font/woff2"},               {"ttf", "font/ttf"},
      {"txt", "text/plain; charset=utf-8"},  {"wasm", "application/wasm"},
  };
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

void serveFile(const Request& req, Response& res, std::string_view name, const ClientFile& file) {
  res.setHeader("Content-Type", std::string(contentTypeFor(name)));
  res.setHeader("Last-Modified", httpDate(file.mtime));
  res.setHeader("Accept-Ranges", "bytes");
  res.setHeader("Cache-Control", std::string(cacheControlFor(name)));

  std::string since = req.header("If-Modified-Since");
  if (!since.empty() && (req.method == "GET" || req.method == "HEAD")) {
    int64_t t = parseHttpDate(since);
    if (t >= 0 && file.mtime <= t) {
      res.status = 304;
      return;
    }
  }

  ByteRange range{};
  switch (parseRange(req.header("Range"), file.data.size(), range)) {
    case RangeKind::Valid:
      res.status = 206;
      res.setHeader("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                         "/" + std::to_string(file.data.size()));
      // Both ends are inclusive, so 900 to 999 is 999 - 900 + 1 = 100 bytes.
      res.body = std::string(file.data.substr(range.first, range.last - range.first + 1));
      return;
    case RangeKind::Unsatisfiable:
      res.status = 416;
      res.setHeader("Content-Range", "bytes */" + std::to_string(file.data.size()));
      return;
    case RangeKind::None:
      res.status = 200;
      res.body = std::string(file.data);
      return;
  }
}

}  // namespace tv
