/*
 * Shows and records a condition form's coded messages. ShowMessageCode splits a code text
 * "type;number;arguments" on ';' and fetches the catalogue text through GetMessageText.
 * FormatMessageText then puts the arguments into that text; if formatting fails, the raw text is
 * kept with the arguments appended. The result goes into the text log and, for a positive number,
 * is shown through MessageBox. LogError writes free-text errors to the same logs without showing
 * them, and MessageBox returns focus to the earlier control after an error box.
 */
#include "forms/formmessages.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#include "contracts/hostcontract.h"
#include "forms/basegene.h"
#include "language/codeconverter.h"
#include "platform/sys/textutil.h"
#include "platform/ui/application.h"
#include "platform/ui/buttons.h"
#include "platform/ui/messages.h"

namespace qz {

namespace {

// Catalogue texts are formatted against exactly this many arguments; ShowMessageCode pads or cuts
// its list to this count.
constexpr size_t kMaxArguments = 10;

// Accepts an optional sign and at least one digit, with no blanks. The magnitude may reach INT_MAX
// + 1, so "-2147483648" passes and "2147483648" fails on the range test. A lone sign or an empty
// text fails.
bool ParseInt(const std::string& s, long long& out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
    if (v > INT_MAX + 1LL) return false;
  }
  out = negative ? -v : v;
  return out >= INT_MIN && out <= INT_MAX;
}

// Splits on every ';' and keeps empty fields: "E;12;" gives "E", "12" and "". An empty text gives
// one empty field, so fields[0] always exists.
std::vector<std::string> SplitFields(const std::string& s) {
  std::vector<std::string> out;
  for (size_t start = 0;;) {
    const size_t p = s.find(';', start);
    out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

}  // namespace

// Only the letters of the type table, in upper case, have a kind of their
// own: "e" is as foreign to the catalogue as "R" and gets the plain box.
TMsgKind TFormMessages::KindOfType(const std::string& type) {
  // Only a one-character type can match; "" or "CC" falls to the default.
  switch (type.size() == 1 ? type[0] : '\0') {
    case 'C':
    case 'W':
      return {mtWarning, mbOKCancel};
    case 'D':
      return {mtWarning, mbYesNoCancel};
    case 'E':
      return {mtError, DlgBtn(mbOK)};
    case 'I':
      return {mtInformation, DlgBtn(mbOK)};
    case 'Q':
      return {mtConfirmation, mbOKCancel};
    default:
      return {mtCustom, DlgBtn(mbOK)};
  }
}

namespace {

// Button captions of the Chinese interfaces, by button name.
const char* ChineseCaption(const std::string& name) {
  static const std::pair<const char*, const char*> table[] = {
      {"Yes", "是(&Y)"},       {"No", "否(&N)"},         {"OK", "确定"},         {"Cancel", "取消"},
      {"Abort", "中断(&A)"},   {"Retry", "重试(&R)"},    {"Ignore", "忽略(&I)"}, {"All", "全部(&A)"},
      {"NoToAll", "全否(&o)"}, {"YesToAll", "全是(&A)"}, {"Help", "帮助(&H)"},
  };
  for (const auto& [n, caption] : table)
    if (name == n) return caption;
  // A button name not in the table keeps its caption.
  return nullptr;
}

// The text of a message that failed to format: the text, a line break, then
// each argument followed by ";".
std::string WithArgumentsAppended(const std::string& text, const std::vector<std::string>& args) {
  std::string out = text + "\r";
  for (const std::string& a : args) out += a + ";";
  return out;
}

}  // namespace

TFormMessages::TFormMessages(TfrmBaseGene& form) : form_(form) {}

// While the user is cancelling nothing is recorded or shown.
bool TFormMessages::CancelIsActive() const {
  // A form without a Cancel button is never cancelling.
  return form_.btnCancel && form_.ActiveControl() == form_.btnCancel;
}

bool TFormMessages::FormatMessageText(const std::string& Format, const std::vector<std::string>& Args,
                                      std::string& Out) {
  std::string out;
  size_t next = 0;  // the argument a directive without index takes
  for (size_t i = 0; i < Format.size(); ++i) {
    const char c = Format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // A '%' at the very end of the format fails it.
    if (++i >= Format.size()) return false;
    if (Format[i] == '%') {
      out += '%';
      continue;
    }
    // %[index:][-][width][.precision]type
    auto number = [&](long& v) {
      const size_t from = i;
      v = 0;
      while (i < Format.size() && std::isdigit(static_cast<unsigned char>(Format[i])) && i - from < 6)
        v = v * 10 + (Format[i++] - '0');
      return i > from;
    };
    long value = 0;
    const size_t directiveStart = i;
    // An index counts only when its digits are followed by ':'. Otherwise i goes back, and the
    // same digits are read again as the width. "%1:s" takes Args[1], and the next directive
    // without an index takes Args[2].
    if (number(value) && i < Format.size() && Format[i] == ':') {
      next = size_t(value);
      ++i;
    } else {
      i = directiveStart;
    }
    bool left = false;
    if (i < Format.size() && Format[i] == '-') {
      left = true;
      ++i;
    }
    long width = 0, precision = -1;
    number(width);
    if (i < Format.size() && Format[i] == '.') {
      ++i;
      // A '.' must be followed by digits.
      if (!number(precision)) return false;
    }
    // A missing type letter or a missing argument fails the whole format.
    if (i >= Format.size() || next >= Args.size()) return false;
    const std::string& arg = Args[next++];
    std::string piece;
    switch (std::tolower(static_cast<unsigned char>(Format[i]))) {
      case 's':
        // Precision cuts %s to that many characters, so "%.3s" of "abcdef" gives "abc".
        piece = precision >= 0 && size_t(precision) < arg.size() ? arg.substr(0, size_t(precision)) : arg;
        break;
      case 'd':
      case 'u': {
        long long v = 0;
        // Blanks and control characters around the argument are trimmed first; a non-number fails
        // the format.
        if (!ParseInt(Trim(arg, kBlankAndControlChars), v)) return false;
        // %u shows a negative value in its 32-bit unsigned form, so -1 becomes 4294967295.
        if (std::tolower(static_cast<unsigned char>(Format[i])) == 'u' && v < 0) v += 4294967296LL;
        // The digits come from the magnitude, so precision zero-pads them before the sign is
        // added: "%.4d" of "-7" gives "-0007".
        piece = std::to_string(v < 0 ? -v : v);
        if (precision > 0 && piece.size() < size_t(precision))
          piece.insert(0, size_t(precision) - piece.size(), '0');
        if (v < 0) piece.insert(0, 1, '-');
        break;
      }
      default:
        return false;
    }
    // Width pads with spaces, on the left unless '-' was given, and counts the sign: "%5s" of "ab"
    // gives "   ab".
    if (piece.size() < size_t(width)) {
      const std::string pad(size_t(width) - piece.size(), ' ');
      if (left)
        piece += pad;
      else
        piece.insert(0, pad);
    }
    out += piece;
  }
  // Out is written only on success, so a failed call leaves it unchanged.
  Out = std::move(out);
  return true;
}

std::string TFormMessages::GetMessageText(const std::string& Type, const std::string& Number) {
  std::string missing;
  // The fallback text names the type and number; its two %s always find their two arguments.
  FormatMessageText("Can not Get Message\rType= %s, ID= %s ", {Type, Number}, missing);
  // Without a host object there is no catalogue to ask.
  if (form_.RunParams().HostObject.IsEmpty()) return missing;
  // A catalogue that cannot answer still names the message.
  return HostCall([&] {
           Variant text = HostGetMessage(form_.RunParams().HostObject, Type, Number);
           if (form_.QzConverter) text = form_.QzConverter->DataToDisplay(text);
           return text.AsString();
         })
      .value_or(missing);
}

void TFormMessages::ShowMessageCode(const std::string& Codes) {
  if (CancelIsActive()) return;
  // An empty code text clears both logs instead of adding to them.
  if (Codes.empty()) {
    ClearLogs();
    return;
  }
  // The whole code text is logged before it is parsed.
  codeLog_ += Codes + "; ";
  const std::vector<std::string> fields = SplitFields(Codes);
  const std::string& type = fields[0];
  std::string number = fields.size() > 1 ? fields[1] : std::string();
  long long n = 0;
  // Only a number that is a positive int shows a box; "0", "-5" and "x5" are only logged.
  const bool show = ParseInt(number, n) && n > 0;
  std::vector<std::string> args(fields.begin() + std::min<size_t>(fields.size(), 2), fields.end());
  // With no argument fields the list holds one empty text, which the fallback shows as a lone ';'.
  if (args.empty()) args.emplace_back();
  // Arguments past the tenth are dropped.
  if (args.size() > kMaxArguments) args.resize(kMaxArguments);
  // A number that shows no box loses its first character before the lookup, so "-5" and "x5" are
  // both looked up as "5".
  if (!show && !number.empty()) number.erase(0, 1);

  const std::string raw = GetMessageText(type, number);
  // The format gets ten arguments, with the missing ones empty, so any index up to 9 finds one;
  // the fallback appends only the real arguments.
  std::vector<std::string> ten = args;
  ten.resize(kMaxArguments);
  std::string text;
  if (!FormatMessageText(raw, ten, text)) text = WithArgumentsAppended(raw, args);
  // The text is logged whether or not a box is shown.
  NoteText(text);
  // The box takes the type's kind but always shows only OK.
  if (show) MessageBox(text, KindOfType(type).kind, DlgBtn(mbOK));
}

void TFormMessages::ClearLogs() {
  codeLog_.clear();
  textLog_.clear();
}

void TFormMessages::NoteText(const std::string& Text) {
  // This is a substring test, so a text already contained in an earlier entry is not added again.
  if (textLog_.find(Text) == std::string::npos) textLog_ += Text + "; ";
}

void TFormMessages::LogError(const std::string& Text) {
  if (CancelIsActive()) return;
  // A text of only blanks or control characters clears the logs, as an empty code text does.
  const std::string text = Trim(Text, kBlankAndControlChars);
  if (text.empty()) {
    ClearLogs();
    return;
  }
  // Free-text errors appear in the code log as type E, number -1.
  codeLog_ += "E;-1; ";
  NoteText(text);
}

int TFormMessages::ShowMessageById(const std::string& Type, const std::string& Number,
                                   TMsgDlgButtons ButtonsOverride, const std::vector<std::string>& Args) {
  const std::string raw = GetMessageText(Type, Number);
  std::string text;
  // Args is not padded here, so a directive past its end fails the format and the arguments are
  // appended instead.
  if (!FormatMessageText(raw, Args, text)) text = WithArgumentsAppended(raw, Args);
  const TMsgKind kind = KindOfType(Type);
  // An override that tests true replaces the type's own buttons.
  return MessageBox(text, kind.kind, ButtonsOverride ? ButtonsOverride : kind.buttons);
}

int TFormMessages::MessageBox(const std::string& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons) {
  // While the page changes only errors get through.
  if (form_.ChangingPage() && Kind != mtError) return 0;
  // The weak reference notices if the dialog was destroyed during ShowModal, before Free is
  // called.
  TWeakRef<TMessageForm> dlg(CreateMessageDialog(Text, Kind, Buttons));
  dlg->SetCaption(form_.Caption());
  // Outside code page 437, buttons named in the table get Chinese captions, converted for display
  // when the form has a converter.
  if (form_.GetUICodePage() != "437") {
    for (TMsgDlgButton* b : dlg->Buttons())
      if (const char* caption = ChineseCaption(b->Name()))
        b->SetCaption(form_.QzConverter ? form_.QzConverter->TextToDisplay(Variant(caption)).AsString()
                                        : caption);
  }
  TCodeConverter::ApplyModeFont(form_.GetConvertMode(), *dlg->Font());
  dlg->Arrange();
  // The form may be destroyed during the modal loop; this reference tells whether it survived.
  TWeakRef<TfrmBaseGene> self(&form_);
  // Taken before the box: the form's re-activation afterwards counts as a
  // focus change and would name the control that is focused now.
  TWeakRef<TControl> lastFocused = form_.LastFocused();
  const TModalResult result = dlg->ShowModal();
  if (TMessageForm* d = dlg.Get()) d->Free();
  if (!self) return result;  // the form went away while the box was up

  // A control that held the mouse when the box came up lets go of it.
  if (TWinControl* active = form_.ActiveControl()) Application().PostMessage(active, WM_LBUTTONUP);
  // After an error box on a visible form, focus returns to the control focused before the box, if
  // it can still take focus.
  if (Kind == mtError && form_.Visible()) {
    if (auto* last = dynamic_cast<TWinControl*>(lastFocused.Get()); last && last->CanFocus()) {
      try {
        last->SetFocus();
      } catch (...) {
        // The focus stays where it is.
      }
    }
  }
  return result;
}

}  // namespace qz
