/*
 * Implements the lookups and decoding behind the request and response types. Header names compare
 * without regard to case on both sides: the request's map uses CaseInsensitiveLess as its order,
 * and the response's list is searched with an equality derived from it. Query text is split into
 * pairs first and decoded afterwards, and queryValue then searches those pairs by exact name.
 */
#include "server/http.h"

#include <algorithm>
#include <cctype>

namespace tv {

// A permission entry "*" grants any code asked for.
bool User::Has(std::string_view code) const {
  return std::ranges::any_of(permissions, [&](const std::string& p) { return p == "*" || p == code; });
}

// ordered_json keeps members in the order they are assigned, so reordering these lines changes the
// text sent out.
ordered_json User::toJson() const {
  ordered_json j;
  j["id"] = id;
  j["username"] = username;
  j["real_name"] = realName;
  j["role_code"] = roleCode;
  j["role_name"] = roleName;
  j["line_id"] = lineId;
  j["store_id"] = storeId;
  j["permissions"] = permissions;
  j["store_name"] = storeName;
  j["line_name"] = lineName;
  return j;
}

namespace {
// Two names are equal when neither sorts before the other, so this cannot drift from the order of
// the request's header map.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return !CaseInsensitiveLess{}(a, b) && !CaseInsensitiveLess{}(b, a);
}
}  // namespace

// The casts matter: tolower is undefined for negative values, which a plain char above 127 can be.
bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

std::string Request::header(std::string_view name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

std::string Request::queryValue(std::string_view name) const {
  for (const auto& [k, v] : query) {
    if (k == name) return v;
  }
  return {};
}

// Replaces an existing value in place and keeps the first spelling of the name, so repeated calls
// leave one entry.
void Response::setHeader(std::string name, std::string value) {
  for (auto& [k, v] : headers) {
    if (equalsIgnoringCase(k, name)) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

std::string Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (equalsIgnoringCase(k, name)) return v;
  }
  return {};
}

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must lie inside the text; "%4" at the end or "%zz" is copied unchanged. "%41"
    // gives 4 * 16 + 1 = 65, the letter A. A decoded plus ("%2B") skips the blank rule below and
    // stays a plus.
    if (c == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (plusIsSpace && c == '+') ? ' ' : c;
  }
  return out;
}

// Splitting before decoding lets "%26" and "%3D" stand inside a value. Only the first equals sign
// separates, so "a=b=c" gives a and "b=c"; a part without one gets an empty value, and empty parts
// between ampersands are dropped.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (part.empty()) continue;
    size_t eq = part.find('=');
    std::string_view key = part.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
    out.emplace_back(percentDecode(key, true), percentDecode(value, true));
  }
  return out;
}

}  // namespace tv
