#pragma once
// Desktop mode: a frameless GTK window whose web view shows the client from
// the program's own URI scheme. Client files are answered by the host, every
// other request goes in-process to the router on a worker thread; no port is opened.
// The window lives in a module that is loaded only here (desktop_module.h), found
// beside the program or, installed, in ../lib/<arch>/trevanto relative to it.
//
// What the page gets from the host:
// - window.trevantoHost with minimise(), toggleMaximise(), quit() and print(),
//   defined before the page's own scripts run; print() opens the system print
//   dialog on A4 portrait without margins, and a failed print sends the window a
//   "trevanto-print" CustomEvent whose detail is {printed: false, message};
// - a press of the primary button on an element whose computed
//   --tv-window-drag is "drag" moves the window, a double press toggles
//   maximise ("no-drag" on a nearer element, e.g. the buttons, opts out);
// - downloads (blob URL + <a download>) are saved in the user's download
//   directory under the suggested name, and then the window receives a
//   "trevanto-download" CustomEvent whose detail is
//   {file, saved: true, path} or {file, saved: false, message}.

#include "database/database.h"
#include "server/client_tree.h"
#include "server/router.h"

namespace tv::shell {

// Runs the window until it is closed (or SIGINT/SIGTERM close it). An error
// when no window can be started, e.g. without a display or without the module.
db::Result<void> runDesktop(const Router& router, const ClientTree& client);

}  // namespace tv::shell
