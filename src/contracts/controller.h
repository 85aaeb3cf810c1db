// The controller contract between the shell and a report plug-in: the
// object the shell receives from the plug-in's export GetController and
// drives the report through. The shell calls the virtual operations below by
// their position, so their order is fixed: the eighteen slots first, the
// destructor after them (the class deliberately has no other virtual base,
// so slot 0 is the first entry of the table).
#pragma once
#include <cstdint>
#include <string>

#include "platform/com/variant.h"
#include "platform/ui/events.h"
#include "platform/ui/messages.h"

namespace qz {

class TObject;
class TDLLBaseController;

// Notification codes raised through OnNotify.
enum : int32_t {
  NC_CREATED = 256,
  NC_SHOWN = 272,
  NC_HIDDEN = 288,
  NC_DESTROYED = 304,
  NC_EXTRA = 320,  // never raised by this library
};

// OnNotify(Code, Sender): Sender is the controller itself.
using TCtrlNotifyEvent = TEvent<int32_t, TDLLBaseController*>;

// 16-bit Boolean of the shell's interface: 0 false, -1 true.
using WordBool = int16_t;
constexpr WordBool kWordTrue = -1;
constexpr WordBool kWordFalse = 0;

class TDLLBaseController {
 public:
  TDLLBaseController() = default;
  TDLLBaseController(const TDLLBaseController&) = delete;
  TDLLBaseController& operator=(const TDLLBaseController&) = delete;

  // Slots 0 to 10: implemented by the concrete controller.
  virtual std::u16string GetVersion() = 0;                                         // 0
  virtual WordBool GetVisible() = 0;                                               // 1
  virtual void SetVisible(WordBool Value) = 0;                                     // 2
  virtual HWND GetHandle() = 0;                                                    // 3
  virtual int32_t Execute(Variant Params) = 0;                                     // 4
  virtual int32_t PutData(Variant Data) = 0;                                       // 5
  virtual int32_t HostMessage(int32_t MsgType, int32_t Unused, Variant Data) = 0;  // 6
  virtual Variant ShowModal() = 0;                                                 // 7
  virtual void FreeForm() = 0;                                                     // 8
  virtual int32_t GetInfo(Variant& Info) = 0;                                      // 9
  virtual bool IsIdle() = 0;                                                       // 10
  // Slots 11 to 17: notifications, implemented here. Inline, so a host
  // that includes this header has the class's type information without
  // linking the plug-in.
  virtual void DoCreated(TObject*) { DoNotify(NC_CREATED); }    // 11
  virtual void DoShow(TObject*) { DoNotify(NC_SHOWN); }         // 12
  virtual void DoHide(TObject*) { DoNotify(NC_HIDDEN); }        // 13
  virtual void DoDestroy(TObject*) { DoNotify(NC_DESTROYED); }  // 14
  virtual void DoExtra(TObject*) { DoNotify(NC_EXTRA); }        // 15
  virtual void DoNotify(int32_t Code) {                         // 16
    if (OnNotify) OnNotify(Code, this);
  }
  virtual void Reserved() {}  // 17: does nothing

  virtual ~TDLLBaseController() = default;

  // Set by the shell before the first Execute; a copy goes to the form.
  Variant HostObject;
  // Copied from the form when it is destroyed: 0 nothing submitted,
  // 1 submitted (ResultData = request number), 2 cancelled.
  int32_t ResultCode = 0;
  Variant ResultData;
  TCtrlNotifyEvent OnNotify;
};

}  // namespace qz

// The type of the plug-in's only export, "GetController": a new controller
// that the caller owns and destroys (delete) before unloading the library.
using TGetControllerProc = qz::TDLLBaseController* (*)();
