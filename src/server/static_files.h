#pragma once
// Standard static-file answers: content type by extension, Last-Modified with
// If-Modified-Since, single byte ranges, and Cache-Control (hashed assets immutable, the rest no-cache).

#include <string_view>

#include "server/client_tree.h"
#include "server/http.h"

namespace tv {

void serveFile(const Request& req, Response& res, std::string_view name, const ClientFile& file);
std::string_view contentTypeFor(std::string_view name);

}  // namespace tv
