#pragma once
// Requests the desktop window's web view makes to the program's own URI
// scheme, turned into router requests.

#include <string>
#include <string_view>

#include "server/client_tree.h"
#include "server/http.h"

namespace tv::shell {

// Method and URI as the web view reports them: the path percent-decoded, the
// query split into pairs, the fragment dropped. Headers and body are added by the caller.
Request schemeRequest(std::string method, std::string_view uri);

// A GET outside /api that names a file of the client tree ("/" is index.html)
// is answered by the host itself; false leaves the request to the router.
bool answerFromClient(const Request& req, const ClientTree& client, Response& res);

}  // namespace tv::shell
