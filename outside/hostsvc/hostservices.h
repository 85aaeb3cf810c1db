// The three services the host object hands out: counter (system settings
// and counters), validator (checks and queries of master data) and lookup
// (lookup window, date picker, phrase list).
#pragma once
#include <memory>

#include "hostcontext.h"

namespace qz {

DispatchPtr CreateCounterService(std::shared_ptr<HostContext> context);
DispatchPtr CreateValidatorService(std::shared_ptr<HostContext> context);
DispatchPtr CreateLookupService(std::shared_ptr<HostContext> context);

}  // namespace qz
