// The form's messages: texts from the host's catalogue, the code log and the
// text log, and the message boxes.
#include "forms/basegene.h"

namespace qz {

std::string TfrmBaseGene::GetMessageText(const std::string& Type, const std::string& Number) {
  return Type + ";" + Number;
}

void TfrmBaseGene::ShowMessageCode(const std::string& Codes) {
  CodeLog += Codes + "; ";
  ShowMsg(Codes, mtInformation, DlgBtn(mbOK));
}

void TfrmBaseGene::LogError(const std::string& Text) {
  CodeLog += "E;-1; ";
  TextLog += Text + "; ";
}

int TfrmBaseGene::ShowMessageById(const std::string& Type, const std::string& Number, TMsgDlgButtons ButtonsOverride,
                                  const std::vector<std::string>&) {
  return MessageBox(GetMessageText(Type, Number), mtInformation, ButtonsOverride ? ButtonsOverride : DlgBtn(mbOK));
}

int TfrmBaseGene::MessageBox(const std::string& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons) {
  return ShowMsg(Text, Kind, Buttons);
}

}  // namespace qz
