// THostServices: what a condition form obtains from the host object — the
// counter service (system settings, numbering), the validator service
// (checks and queries of master data) and the lookup service (F2 windows,
// the date picker, phrases) — the user's rights record, and the program's
// server-side library ("<program id>S.so") run inside this process. Every
// host call is guarded (HostCall): a missing service or a failing call gives
// an empty or unassigned answer, and the form decides what to show.
// TfrmBaseGene's service operations (GetSystemSetting, CheckValue,
// ShowLookup, RunServerLibrary, ...) are this unit's, under the same names.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/com/variant.h"

namespace qz {

class TControl;
class TfrmBaseGene;

// The rights record: fields 1..6 of element 1, the two flags from field 4,
// texts A and B, and the base-data limits text.
struct TRights {
  std::string Field1, Field4, Field5, Field6;
  bool Field2 = false, Field3 = false;
  bool Flag7 = false, Flag8 = false;
  std::string TextA, TextB, BaseLimits;
};

class THostServices {
 public:
  using TSettings = std::vector<std::pair<std::string, std::string>>;  // name, value

  explicit THostServices(TfrmBaseGene& form);

  const Variant& Counter() const { return counter_; }
  const Variant& Validator() const { return validator_; }
  const Variant& Lookup() const { return lookup_; }
  bool HasLookup() const;
  // Drops the three services and the settings (a form's run starts so).
  void Clear();

  // CreateHostServices and CreateLookupService of the form.
  void Create();
  void CreateLookup();

  // Fills the settings from the counter service; raises what the service
  // raises. Without a counter service the list is left as it is.
  void LoadSettings();
  // The value of Name (without regard to case), with the goods-category
  // defaults; empty Name loads the settings, guarded, and answers "".
  std::string Setting(const std::string& Name);
  const TSettings& Settings() const { return settings_; }
  void SetSettings(TSettings Settings) { settings_ = std::move(Settings); }

  Variant CounterValue(const std::string& Name, const Variant& KeyValues);
  bool Check(const std::string& Table, const std::string& Check, bool Query, Variant& Result,
             const Variant& KeyValues);
  // The phrase the user picks (empty without a lookup service).
  std::string Phrase();
  // The date picker's answer in the form's format; Text when cancelled.
  std::string PickDate(const std::string& Text, bool Full);
  // The F2 lookup window's answer (unassigned without a service or keys).
  Variant ShowLookup(const std::string& Name, const std::string& Param, bool Multi, const std::string& Extra,
                     const Variant& KeyValues);
  // The answer of the form's ShowLookup (slot 17) into the edits or the
  // list of the TSelectPanel that owns Control.
  void LookupForPanel(TControl* Control, const std::string& Name, const std::string& Param, bool AllColumns,
                      const std::string& Extra, const Variant& KeyValues);
  // The file-list entry of a library file (empty when the host cannot say).
  std::string FileListEntry(const std::string& LibraryFileLower);

  // Finds "<P2>S.so" in the server-library folders (the new-file check may
  // bring it up to date), runs the request through its controller
  // (contracts/svrcontract.h), logs its error text and unloads it. P8 of
  // the form's slot is not used. True when the run went through.
  bool RunServerLibrary(const Variant& P1, const Variant& P2, const Variant& P3, const Variant& P4,
                        const Variant& P5, const Variant& P6, const Variant& P7, const Variant& P9,
                        const Variant& P10, const Variant& P11);

  void StoreRights(const Variant& Record);
  const TRights& Rights() const { return rights_; }
  void SetRights(TRights Rights) { rights_ = std::move(Rights); }

 private:
  TfrmBaseGene& form_;
  Variant counter_, validator_, lookup_;
  TSettings settings_;
  TRights rights_;
};

}  // namespace qz
