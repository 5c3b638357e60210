#pragma once
// The Computer's stream lives at a path the service names in its reply to POST
// /app/computer/session: `desktop_takeover_request` admits GET "<url>/stream" for the session the
// service last returned, and nothing else under that path.
#include "backend/passthrough.hpp"

namespace nv::backend {

extern const IssuedPaths kComputerStream;

}  // namespace nv::backend
