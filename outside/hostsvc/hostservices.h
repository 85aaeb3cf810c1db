// The three services the host object hands out: counter (system settings
// and counters), validator (checks and queries of master data) and lookup
// (lookup window, date picker, phrase list).
#pragma once
#include <memory>

#include "hostcontext.h"

namespace qz {

DispatchPtr CreateCounterService(const std::shared_ptr<THostContext>& context);
DispatchPtr CreateValidatorService(const std::shared_ptr<THostContext>& context);
DispatchPtr CreateLookupService(const std::shared_ptr<THostContext>& context);

}  // namespace qz
