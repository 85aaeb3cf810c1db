// A plug-in with one class, made by an exported factory function, and the
// exports the class-factory test names wrongly: another function and data.
#include <iterator>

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

extern "C" int NotAFactory() {
  return 42;
}

extern "C" __attribute__((visibility("default"))) const char QzTestData[64] = "data, not code";

namespace {
const qz::TClassFactoryEntry kClasses[] = {
    {"QzTest.Echo", &CreateEchoObject},
    {"QzTest.Nothing", &CreateNothing},
};
}  // namespace

// Built a second time as a library of another version (QZ_TEST_PLUGIN_ABI).
#ifndef QZ_TEST_PLUGIN_ABI
#define QZ_TEST_PLUGIN_ABI qz::kClassLibraryAbi
#endif

QZ_CLASS_LIBRARY const qz::TClassLibraryDescriptor QzClassLibrary = {
    qz::kClassLibraryMagic, QZ_TEST_PLUGIN_ABI, static_cast<uint32_t>(std::size(kClasses)), kClasses};
