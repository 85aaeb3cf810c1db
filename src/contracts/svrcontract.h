// The contract of a program's server-side library ("<program id>S.so"), which
// the condition form can load into its own process and run a request in.
//
// The library exports "GetSvrController" with C linkage; it hands out a
// controller object that the caller drives by slot: slot 2 answers the text of
// the last error (empty when there was none), slot 3 runs a request given as
// a variant array. The caller frees the controller through its destructor,
// declared after the slots, before it unloads the library.
#pragma once
#include <string>

#include "platform/com/variant.h"

namespace qz {

class TSvrController {
 public:
  virtual void Reserved0() {}                   // 0
  virtual void Reserved1() {}                   // 1
  virtual std::u16string GetErrorText() = 0;    // 2
  virtual void Run(const Variant& Params) = 0;  // 3: raises on failure
  virtual ~TSvrController() = default;
};

// The export's type: returns a controller the caller owns.
using TGetSvrController = TSvrController* (*)();
inline constexpr const char kGetSvrControllerName[] = "GetSvrController";

}  // namespace qz
