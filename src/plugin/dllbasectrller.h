// The plug-in's side of the controller contract: which controller class
// GetController makes, and the export itself.
#pragma once
#include "contracts/controller.h"

namespace qz {

// The class GetController instantiates (set at load to TDLLRPCtrller).
using TDLLControllerClass = TDLLBaseController* (*)();
extern TDLLControllerClass DLLControllerClass;

}  // namespace qz

// The library's only export (see TGetControllerProc).
extern "C" qz::TDLLBaseController* GetController();
