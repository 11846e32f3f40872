#pragma once
// Reads a JSON request body into a fixed request record.
//
// The rule everywhere: the body is a JSON object; a member of the wrong JSON
// type (text for a number, a fraction for an integer, a number for a text)
// fails the whole bind; missing members and null keep the member's zero value;
// unknown members are ignored. Doubles bind only within ±1e10.
//
// A record lists its members once:
//   struct lineReq {
//     std::string line_no; double mileage = 0;
//     void fields(Binder& b) { b("line_no", line_no)("mileage", mileage); }
//   };

#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tv {

class Binder {
 public:
  explicit Binder(const nlohmann::json& object) : object_(object) {}

  template <typename T>
  Binder& operator()(std::string_view name, T& member) {
    if (failed_) return *this;
    auto it = object_.find(name);
    if (it == object_.end() || it->is_null()) return *this;
    if (!read(*it, member)) failed_ = true;
    return *this;
  }

  bool failed() const { return failed_; }

  // Binds `body` into `record`; false when the body is not an object or a member has the wrong type.
  template <typename T>
  static bool bindBody(std::string_view body, T& record) {
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return false;
    return bindObject(parsed, record);
  }

  template <typename T>
  static bool bindObject(const nlohmann::json& object, T& record) {
    Binder b(object);
    record.fields(b);
    return !b.failed();
  }

 private:
  static bool read(const nlohmann::json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
  }
  static bool read(const nlohmann::json& v, int64_t& out) {
    if (v.is_number_integer()) {
      if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
      out = v.get<int64_t>();
      return true;
    }
    return false;
  }
  // Quantities are whole pieces within 32 bits, so their sums cannot wrap.
  static bool read(const nlohmann::json& v, int32_t& out) {
    int64_t wide = 0;
    if (!read(v, wide) || wide < INT32_MIN || wide > INT32_MAX) return false;
    out = static_cast<int32_t>(wide);
    return true;
  }
  // No price, payment, weight or temperature comes near the bound; beyond it
  // sums and products would leave the finite range.
  static constexpr double kDoubleBound = 1e10;
  static bool read(const nlohmann::json& v, double& out) {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > kDoubleBound) return false;
    out = d;
    return true;
  }
  static bool read(const nlohmann::json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
  }
  static bool read(const nlohmann::json& v, nlohmann::json& out) {
    out = v;
    return true;
  }
  template <typename T>
  static bool read(const nlohmann::json& v, std::optional<T>& out) {
    T value{};
    if (!read(v, value)) return false;
    out = std::move(value);
    return true;
  }
  template <typename T>
  static bool read(const nlohmann::json& v, std::vector<T>& out) {
    if (!v.is_array()) return false;
    out.clear();
    for (const auto& item : v) {
      T value{};
      if (!item.is_null() && !read(item, value)) return false;
      out.push_back(std::move(value));
    }
    return true;
  }
  // A nested record.
  template <typename T>
    requires requires(T t, Binder& b) { t.fields(b); }
  static bool read(const nlohmann::json& v, T& out) {
    return v.is_object() && bindObject(v, out);
  }

  const nlohmann::json& object_;
  bool failed_ = false;
};

}  // namespace tv
