// What a condition form runs with: the controller's run parameters and the
// program it is the form of. Plain values; the form keeps one of each.
#pragma once
#include <string>

#include "platform/com/variant.h"

namespace qz {

// The host's automation object (the controller hands it over) and run
// parameters 0..4: user, company, database, the shell's window and an
// extra value the host passes through.
struct TRunParams {
  Variant HostObject;
  std::string UserId, CompanyId, DatabaseName;
  int HostWindow = 0;
  Variant Extra;
};

// The program (InitProgramSettings): id in upper case, its server class
// ("<id>S.Class1"), its name from the program master, the caption's base
// and the tag shown in brackets (system setting KRN002), the host's version
// text, version type and product, and the kind of program ("R" a report
// unless a descendant says otherwise).
struct TProgramInfo {
  std::string Id, ServerClassName, Name, CaptionBase, CaptionTag, VersionText;
  int VersionType = 0, ProductId = 0;
  std::string Kind;
};

// What the host pushed last (the form's ReceiveHostData) and how it asked:
// values by name or by position, a submit after them, the request number
// shown after a submit.
struct THostPush {
  Variant Data;
  bool ByName = false, AutoSubmit = false, ShowRequestNumber = false;
};

// The shape of the request the form builds: the option slots at the end of
// the option arrays that belong to the framework's classes, the number of
// option slots (the form's SetOptionCount) and of environment entries, the
// last request parameters built ([environment, captions, values]) and
// element 10 of the server-library run array (GetOptionCaptions sets 1,
// the report form clears it after a request).
struct TRequestShape {
  int ReservedOptions = 0, OptionCount = 0, EnvironmentCount = 0;
  Variant Params;
  int RunFormFlag = 0;
};

}  // namespace qz
