#include "shellinputdriver.h"

#include "platform/ui/dialogs.h"
#include "platform/ui/font.h"
#include "platform/ui/textdecode.h"
#include "shellscript.h"
#include "shellvalue.h"

namespace qz {

namespace {

const char* BoxKindName(int kind) {
  switch (kind) {
    case mtWarning:
      return "warning";
    case mtError:
      return "error";
    case mtInformation:
      return "information";
    case mtConfirmation:
      return "confirmation";
    default:
      return "plain";
  }
}

}  // namespace

// A box's or form's title is drawn by the frame, which reads it in the
// system code page whatever its font's character set (a Big5 interface on
// a GB system keeps its GB title); its text and buttons follow the font.
std::string DescribeBox(const TShownBox& box, int charset) {
  std::string line = std::string("box ") + BoxKindName(box.Kind) + " " +
                     QuoteUtf8(DisplayTextUtf8(box.Caption, DEFAULT_CHARSET)) + " [";
  for (size_t i = 0; i < box.Buttons.size(); ++i) {
    if (i) line += ", ";
    line += box.Buttons[i];
    if (i < box.Captions.size()) line += " " + QuoteUtf8(DisplayTextUtf8(box.Captions[i], charset));
  }
  line += "] " + QuoteUtf8(DisplayTextUtf8(box.Text, charset)) + " -> " + ModalResultName(box.Result);
  return line;
}

void TShellInputDriver::ModalForm(TCustomForm& form) {
  // Read before answering: the form may be gone afterwards.
  int charset = form.Font() ? form.Font()->Charset() : 1;
  size_t boxes = Boxes().size(), forms = Forms().size();
  bool isBox = dynamic_cast<TMessageForm*>(&form) != nullptr;
  TRecordingDriver::ModalForm(form);
  if (isBox && boxes < Boxes().size()) {
    out_ << DescribeBox(Boxes()[boxes], charset) << std::endl;
  } else if (!isBox && forms < Forms().size()) {
    const TShownForm& f = Forms()[forms];
    out_ << "modal " << f.ClassName << " " << QuoteUtf8(DisplayTextUtf8(f.Caption, DEFAULT_CHARSET)) << " -> "
         << ModalResultName(f.Result) << std::endl;
  }
}

}  // namespace qz
