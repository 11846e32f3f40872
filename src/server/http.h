#pragma once
// The request and answer types every transport (web listener, desktop window,
// tests) hands to the router.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tv {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// The signed-in account as taken at sign-in; never changed afterwards.
struct User {
  int64_t id = 0;
  std::string username;
  std::string realName;
  std::string roleCode;
  std::string roleName;
  int64_t lineId = 0;
  int64_t storeId = 0;
  std::vector<std::string> permissions;
  // The names of the bound store and line; empty when not bound or the row is gone.
  std::string storeName;
  std::string lineName;

  bool Has(std::string_view code) const;
  ordered_json toJson() const;
};

struct CaseInsensitiveLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};

struct Request {
  std::string method;
  std::string path;  // without the query string
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  std::map<std::string, std::string, CaseInsensitiveLess> headers;
  std::string body;
  // The direct peer of a network request; empty for in-process requests.
  std::string peer;

  // Filled by the router.
  std::map<std::string, std::string> params;
  std::shared_ptr<const User> user;

  std::string header(std::string_view name) const;
  // First value of a query parameter; empty when absent.
  std::string queryValue(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  void setHeader(std::string name, std::string value);
  std::string header(std::string_view name) const;
};

// Splits "a=1&b=%E4%B8%AD" into decoded pairs ('+' is a blank).
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query);
std::string percentDecode(std::string_view text, bool plusIsSpace);

}  // namespace tv
