// A plug-in with one class, made by an exported factory function.
#include "platform/com/dispatch.h"

extern "C" qz::IDispatchObj* CreateEchoObject() {
  auto* obj = new qz::TAutoObject("TEchoObject");
  obj->AddMethod("Echo",
                 [](std::vector<qz::DispArg>& args) { return args.empty() ? qz::Variant() : args[0].Get(); });
  obj->AddProperty("Name", [] { return qz::Variant(u"echo"); });
  return obj;
}

extern "C" qz::IDispatchObj* CreateNothing() {
  return nullptr;
}
