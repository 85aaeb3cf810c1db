// The host object the shell hands a report plug-in: message catalogue, help,
// server file list, and the counter, validator and lookup services, over the
// company database.
#pragma once
#include "hostconfig.h"
#include "platform/com/dispatch.h"

namespace qz {

// Raises EOleError when the database cannot be read or the company is not in it.
DispatchPtr CreateHostObject(const HostConfig& config);

}  // namespace qz
