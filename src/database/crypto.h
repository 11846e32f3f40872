#pragma once
// Password hashing (bcrypt, cost 10) and the operating system's random source.
// These are slow or blocking by design: never call them while holding the
// database connection.

#include <string>
#include <string_view>

#include "database/database.h"

namespace tv::db {

// The longest password bcrypt reads; longer ones would be cut silently.
inline constexpr size_t kMaxPasswordBytes = 72;

Result<std::string> HashPassword(std::string_view password);
// Accepts $2a$, $2b$ and $2y$ hashes of any cost.
bool VerifyPassword(std::string_view password, const std::string& hash);
// `bytes` random bytes as lowercase hex.
Result<std::string> RandomHex(size_t bytes);
// Letters and digits without the look-alikes (0/O, 1/l/I).
Result<std::string> RandomPassword(size_t length);

}  // namespace tv::db
