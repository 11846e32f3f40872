#include "server/list_json.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <vector>

namespace tv {
namespace {

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF),
// the rule the JSON writer applies before it escapes a text.
bool validUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    else return false;
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return false;
    }
    i += len;
  }
  return true;
}

void appendEscaped(std::string& out, std::string_view text) {
  if (!validUtf8(text)) {
    out += db::json(std::string(text)).dump(-1, ' ', false, db::json::error_handler_t::replace);
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t plain = 0;  // start of the run of bytes copied as they are
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

// The columns in the order a row map serialises them: by name, and of
// repeated names only the last, which a map assignment would have kept.
struct Member {
  std::string key;  // the name already written as a JSON text and a colon
  int column;
};

std::vector<Member> membersOf(const db::RowView& row) {
  std::vector<int> columns(row.size());
  std::iota(columns.begin(), columns.end(), 0);
  std::ranges::stable_sort(columns, {}, [&](int c) { return row.name(c); });
  std::vector<Member> members;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i + 1 < columns.size() && row.name(columns[i]) == row.name(columns[i + 1])) continue;
    std::string key;
    appendEscaped(key, row.name(columns[i]));
    key += ':';
    members.push_back({std::move(key), columns[i]});
  }
  return members;
}

}  // namespace

db::Result<std::string> listJson(std::string_view sql, const db::Args& args) {
  std::string out = "[";
  std::vector<Member> members;
  auto done = db::QueryEach(sql, args, [&](const db::RowView& row) {
    if (members.empty()) members = membersOf(row);
    if (out.size() > 1) out += ',';
    out += '{';
    for (size_t i = 0; i < members.size(); ++i) {
      if (i > 0) out += ',';
      out += members[i].key;
      const int c = members[i].column;
      if (row.isText(c)) {
        appendEscaped(out, row.text(c));
        continue;
      }
      const db::json value = row.value(c);
      if (value.is_number_integer()) {
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, value.get<int64_t>()).ptr);
      } else {
        out += value.dump();  // null, or a double in the writer's own shortest form
      }
    }
    out += '}';
  });
  if (!done) return std::unexpected(done.error());
  out += ']';
  return out;
}

}  // namespace tv
