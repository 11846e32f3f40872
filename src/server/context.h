#pragma once
// What a handler sees: the request, the signed-in user, and the ways to answer.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "server/bind.h"
#include "server/http.h"

namespace tv {

// Why a handler step refuses: the status and the fixed message to answer.
struct Refusal {
  int status;
  std::string message;
};

// The result of a step inside a handler: a value, or the refusal to answer.
template <typename T>
using Step = std::expected<T, Refusal>;

// The refusing result of a step: `return refuse(400, "请选择门店");`
inline std::unexpected<Refusal> refuse(int status, std::string_view message) {
  return std::unexpected(Refusal{status, std::string(message)});
}

class Context {
 public:
  Context(Request& request, Response& response) : req(request), res(response) {}

  Request& req;
  Response& res;

  // The signed-in user; null on public routes before sign-in.
  const User* user() const { return req.user.get(); }

  // 200 {"code":0,"data":<data>,"message":"ok"}
  void ok(const json& data);
  void ok(const ordered_json& data);
  // 200 with `dataJson`, a JSON text already written, as the data.
  void okJson(std::string_view dataJson);
  // <status> {"code":1,"message":<message>}
  void fail(int status, std::string_view message);
  void fail(const Refusal& refusal) { fail(refusal.status, refusal.message); }
  // A file download with the given type and name (used by the workbook export).
  void file(std::string_view contentType, std::string_view fileName, std::string body);

  std::string param(std::string_view name) const;
  // A path parameter read as a decimal id; 0 when it is not one.
  int64_t paramId(std::string_view name) const;
  std::string query(std::string_view name) const { return req.queryValue(name); }

  // Binds the body into `record`; on failure answers 400 with `message` and returns false.
  template <typename T>
  bool bind(T& record, std::string_view message) {
    if (Binder::bindBody(req.body, record)) return true;
    fail(400, message);
    return false;
  }

 private:
  void setJson(int status, std::string body);
};

// Writes the failure envelope; used by the frame where no Context exists yet.
void writeFailure(Response& res, int status, std::string_view message);

}  // namespace tv
