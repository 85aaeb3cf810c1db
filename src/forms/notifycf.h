// The notification recipients: TfrmNotify ("被通知人"), the grid of users to
// tell when a job is done, and TfrmPortalUser, the picker of portal users.
//
// Recipients text: "N" (nobody) or the GB2312 declaration followed by
// <Root><R1 ID Name [Mob] [Mail] [Type] Msg/>...</Root>, one element per
// filled grid row, named after the row. The reader takes R1..Rn for the n
// children of Root and is bounded: at most kMaxRecipients rows and
// kMaxFieldLength characters a field (the rest is dropped with a message).
#pragma once
#include <string>
#include <vector>

#include "forms/qzdialog.h"
#include "forms/qzform.h"
#include "platform/com/variant.h"

namespace qz {

class TStringAlignGrid;
class TBitBtn;
class TfrmBaseGene;

inline constexpr const char* kSystemUserType = "1.系统用户";
inline constexpr const char* kPortalUserType = "5.Portal用户";

class TfrmNotify : public TQZForm {
  QZ_CLASS(TfrmNotify)
 public:
  static constexpr int kMaxRecipients = 1000;
  static constexpr size_t kMaxFieldLength = 256;

  explicit TfrmNotify(TComponent* owner);

  void LoadNotifyXml(const std::string& Text);
  std::string BuildNotifyXml();
  std::string GetPortalUsers();
  // Sets PortalMode and PortalAddress and the one type the dialog offers.
  void SetPortal(const std::string& Mode, const std::string& Address);
  // The request "PORTAL.getAllUser" sends.
  std::string PortalRequest() const;
  // The recipient lookup of the current cell (edit button or F2).
  void LookupRecipient();
  // The hint of a cell: column 0 tells of the lookup while editable.
  std::string CellHint(int Col, int Row) const;

  void FormCreate(TObject* Sender);
  void FormKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void grReceiveKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void grReceiveEditButtonClick(TObject* Sender);
  void grReceiveCellHint(TObject* Sender, int Col, int Row, std::string& Hint);
  void btnOkClick(TObject* Sender);

  // Published fields.
  TStringAlignGrid* grReceive = nullptr;
  TBitBtn* btnOk = nullptr;
  TBitBtn* btnCancel = nullptr;

  std::string PortalMode, PortalAddress, ResultXml;

 private:
  TfrmBaseGene* OwnerForm() const;
  std::string TypeText() const;
  void ClearGrid();

  std::string lookupHint_ = kLookupHintDefault;
  static constexpr const char* kLookupHintDefault = "[F2]系统用户开窗";
};

class TfrmPortalUser : public TfrmQZDialog {
  QZ_CLASS(TfrmPortalUser)
 public:
  explicit TfrmPortalUser(TComponent* owner);
  void FormCreate(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);

  TStringAlignGrid* grUser = nullptr;
  TBitBtn* btnOk = nullptr;
  TBitBtn* btnCancel = nullptr;
  Variant Selection;  // [id, name] of the current row, stored on closing
};

// The recipients dialog: the new text after OK, the given one otherwise.
std::string EditNotifyRecipients(TfrmBaseGene* Owner, const std::string& Text,
                                 const std::string& PortalStartup, const std::string& PortalAddress);
// Portal users [ [id, name], ... ] in a picker: true with [id, name] after OK.
bool PickPortalUser(TCustomForm* Owner, const Variant& Users, Variant& Selection);

}  // namespace qz
