#pragma once
// Every API handler, by business area; the route table in routes.cpp wires them.

#include "server/context.h"

namespace tv {

// about.cpp
void health(Context& ctx);
void about(Context& ctx);

// logs.cpp
void listLogs(Context& ctx);
void exportLogs(Context& ctx);

}  // namespace tv
