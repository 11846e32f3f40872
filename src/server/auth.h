#pragma once
// Sign-in, the in-memory session store and the two access checks.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "database/database.h"
#include "server/context.h"
#include "server/http.h"

namespace tv {

// Sessions last exactly this long from sign-in, however active.
inline constexpr auto kSessionLifetime = std::chrono::hours(12);

// A fresh 64-hex-character token; an error when the random source fails.
db::Result<std::string> newToken();
// Stores a session for `user` while `stillValid()` holds; none (no error) when it does not.
db::Result<std::optional<std::string>> createSession(std::shared_ptr<const User> user,
                                                     const std::function<bool()>& stillValid);
// Signs the account out everywhere: its sessions' next requests answer 401.
void endSessionsOf(int64_t userId);
// The bearer token of the request, or empty.
std::string tokenFrom(const Request& req);
// The snapshot of an account row and its role; none when the role is missing or deleted.
std::optional<User> buildUser(const db::Row& account);
// A role's permission text as a list; empty unless it is a JSON list of texts.
std::vector<std::string> parsePermissions(const json& text);

// Middleware: false when the request was answered (401/403).
bool authRequired(Context& ctx);
bool requirePerm(Context& ctx, std::string_view code);

void login(Context& ctx);
void me(Context& ctx);
void logout(Context& ctx);

}  // namespace tv
