/*
 * Builds the JSON and download answers a handler gives, and reads its path parameters. The ok
 * overloads wrap their data through one template, okJson splices finished text into the same
 * envelope, and both end in setJson. Failures go through writeFailure, which needs only a
 * Response.
 */
#include "server/context.h"

#include <charconv>

namespace tv {
namespace {
// Both JSON kinds give the keys as code, data, message: json sorts them, ordered_json keeps this
// insertion order. okJson writes the same order by hand.
template <typename J>
std::string envelope(const J& data) {
  J body = J::object();
  body["code"] = 0;
  body["data"] = data;
  body["message"] = "ok";
  // The replace handler turns invalid UTF-8 into U+FFFD; the default one would throw while the
  // answer is being written.
  return body.dump(-1, ' ', false, J::error_handler_t::replace);
}
}  // namespace

void writeFailure(Response& res, int status, std::string_view message) {
  json body = {{"code", 1}, {"message", message}};
  res.status = status;
  res.setHeader("Content-Type", "application/json; charset=utf-8");
  res.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
}

void Context::setJson(int status, std::string body) {
  res.status = status;
  res.setHeader("Content-Type", "application/json; charset=utf-8");
  res.body = std::move(body);
}

void Context::ok(const json& data) { setJson(200, envelope(data)); }
void Context::ok(const ordered_json& data) { setJson(200, envelope(data)); }
void Context::okJson(std::string_view dataJson) {
  std::string body = R"({"code":0,"data":)";
  // The closing text is 16 bytes, so 20 spare bytes cover both appends.
  body.reserve(body.size() + dataJson.size() + 20);
  body += dataJson;
  body += R"(,"message":"ok"})";
  setJson(200, std::move(body));
}
void Context::fail(int status, std::string_view message) { writeFailure(res, status, message); }

void Context::file(std::string_view contentType, std::string_view fileName, std::string body) {
  res.status = 200;
  res.setHeader("Content-Type", std::string(contentType));
  res.setHeader("Content-Disposition", "attachment; filename=\"" + std::string(fileName) + "\"");
  res.body = std::move(body);
}

std::string Context::param(std::string_view name) const {
  auto it = req.params.find(std::string(name));
  return it == req.params.end() ? std::string() : it->second;
}

int64_t Context::paramId(std::string_view name) const {
  std::string text = param(name);
  int64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  // Parsing stops at the first non-digit, so "12a" leaves end short of the text and gives 0, as do
  // an empty text and an overflow. "-5" comes back as -5.
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return id;
}

}  // namespace tv
