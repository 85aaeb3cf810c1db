/*
 * Holds the controller constructor the plug-in's start-up assigns, and exports GetController,
 * which throws until it is assigned.
 */
#include "plugin/dllbasectrller.h"

#include <stdexcept>

namespace qz {

TDLLControllerClass DLLControllerClass = nullptr;

}  // namespace qz

extern "C" __attribute__((visibility("default"))) qz::TDLLBaseController* GetController() {
  if (!qz::DLLControllerClass)
    throw std::runtime_error("KRN DLL Internal Error :\rNot Assign \"DLLControllerClass\" varible");
  return qz::DLLControllerClass();
}
