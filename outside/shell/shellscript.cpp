/*
 * Parses an erpshell script into a tree of ScriptAction records. ParseScript splits the text into
 * lines and skips blank lines and '#' comment lines. It looks up each line's first word in the
 * action table and lets ParseArguments fill the fields for that kind of action. The flat list is
 * then folded, so the actions between "modal BUTTON" and its "end" become that action's steps.
 * Every error is reported as "source:line: reason" and leaves the output empty. ParseKeySpec,
 * ParseModalResultName and ModalResultName sit outside the unnamed namespace and can also be
 * called on their own.
 */
#include "shellscript.h"

#include <cctype>
#include <cstdlib>

#include "platform/sys/codepage.h"
#include "platform/sys/textutil.h"
#include "platform/ui/control.h"
#include "platform/ui/messages.h"
#include "shellvalue.h"

namespace qz {

namespace {

// Besides blanks, a trailing '\r' is dropped, so files with CRLF line ends parse the same.
std::string_view TrimLine(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Splits off the first blank-separated word.
std::string_view TakeWord(std::string_view& rest) {
  // Leaves rest trimmed and past the word: "  click  btnOk " gives "click" and rest "btnOk".
  rest = TrimLine(rest);
  size_t end = 0;
  while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t') ++end;
  std::string_view word = rest.substr(0, end);
  rest = TrimLine(rest.substr(end));
  return word;
}

bool IsIdentifier(std::string_view s) {
  // A letter or '_' first, then only letters, digits or '_'.
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// "btnOk", or a component inside another: "sp01/edBegin".
bool IsComponentPath(std::string_view s) {
  // Every '/'-separated part must be an identifier, so "a//b" and a leading or trailing '/' are
  // refused.
  for (size_t p = 0;;) {
    size_t q = s.find('/', p);
    if (!IsIdentifier(s.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p)))
      return false;
    if (q == std::string_view::npos) return true;
    p = q + 1;
  }
}

struct KeyName {
  const char* name;
  uint16_t key;
};
// Several names may map to one key code (enter and return, del and delete).
constexpr KeyName kKeys[] = {
    {"enter", VK_RETURN},  {"return", VK_RETURN}, {"esc", VK_ESCAPE},     {"escape", VK_ESCAPE},
    {"tab", VK_TAB},       {"space", VK_SPACE},   {"backspace", VK_BACK}, {"up", VK_UP},
    {"down", VK_DOWN},     {"left", VK_LEFT},     {"right", VK_RIGHT},    {"home", VK_HOME},
    {"end", VK_END},       {"pgup", VK_PRIOR},    {"pageup", VK_PRIOR},   {"pgdn", VK_NEXT},
    {"pagedown", VK_NEXT}, {"insert", VK_INSERT}, {"delete", VK_DELETE},  {"del", VK_DELETE},
};

struct ResultName {
  const char* name;
  int result;
};
// Used both ways: parsing compares names case-insensitively, and printing returns the first name
// with the given code.
constexpr ResultName kResults[] = {
    {"OK", mrOk},           {"Cancel", mrCancel},     {"Abort", mrAbort}, {"Retry", mrRetry},
    {"Ignore", mrIgnore},   {"Yes", mrYes},           {"No", mrNo},       {"All", mrAll},
    {"NoToAll", mrNoToAll}, {"YesToAll", mrYesToAll},
};

struct OpName {
  const char* name;
  ScriptOp op;
};
// Matched against the lower-cased first word, so action names are case-insensitive.
constexpr OpName kOps[] = {
    {"modal", ScriptOp::Modal},
    {"end", ScriptOp::End},
    {"outbox", ScriptOp::Outbox},
    {"show", ScriptOp::Show},
    {"hide", ScriptOp::Hide},
    {"set", ScriptOp::Set},
    {"prop", ScriptOp::Prop},
    {"focus", ScriptOp::Focus},
    {"type", ScriptOp::Type},
    {"click", ScriptOp::Click},
    {"key", ScriptOp::Key},
    {"answer", ScriptOp::Answer},
    {"lookup", ScriptOp::Lookup},
    {"date", ScriptOp::Date},
    {"phrase", ScriptOp::Phrase},
    {"wait", ScriptOp::Wait},
    {"putdata", ScriptOp::PutData},
    {"hostmessage", ScriptOp::HostMessage},
    {"png", ScriptOp::Png},
    {"close", ScriptOp::Close},
    {"free", ScriptOp::Free},
    {"info", ScriptOp::Info},
    {"echo", ScriptOp::Echo},
    {"logs", ScriptOp::Logs},
    {"tab", ScriptOp::Tab},
    {"jobs", ScriptOp::Jobs},
    {"wait-jobs", ScriptOp::WaitJobs},
    {"preview", ScriptOp::Preview},
    {"dialog-set", ScriptOp::DialogSet},
    {"dialog-click", ScriptOp::DialogClick},
    {"where", ScriptOp::Where},
};

// A text argument: the rest of the line, or one quoted text with escapes.
std::string TextArgument(std::string_view rest, bool allowEmpty, std::string& out) {
  // A leading '"' makes the argument a literal for ParseValueLiteral; its wide text is stored as
  // UTF-8.
  if (!rest.empty() && rest.front() == '"') {
    Variant v;
    std::string error = ParseValueLiteral(rest, v);
    if (!error.empty()) return error;
    out = WideToUtf8(v.RawWide());
    return {};
  }
  if (rest.empty() && !allowEmpty) return "missing text (write \"\" for an empty one)";
  // Unquoted text is taken as is, already trimmed of blanks at both ends.
  out = std::string(rest);
  return {};
}

std::string ParseRows(std::string_view rest, std::vector<int>& rows) {
  if (rest.empty()) return "missing row numbers (e.g. 0,2) or 'cancel'";
  size_t pos = 0;
  // The <= bound, with the break only after the last item, makes a trailing comma yield an empty
  // item that is refused: "0, 2" gives rows 0 and 2, while "0," fails.
  while (pos <= rest.size()) {
    size_t comma = rest.find(',', pos);
    std::string_view item =
        TrimLine(rest.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    // At most six digits keeps atoi within int range.
    if (item.empty() || item.size() > 6) return "bad row number '" + std::string(item) + "'";
    for (char c : item)
      if (!std::isdigit(static_cast<unsigned char>(c))) return "bad row number '" + std::string(item) + "'";
    rows.push_back(std::atoi(std::string(item).c_str()));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return {};
}

// "NAME.PATH" of a prop action: a component path and a property path of
// identifiers.
std::string ParsePropTarget(ScriptAction& a, std::string_view& rest) {
  std::string_view target = TakeWord(rest);
  // The first dot splits component from property: "sp01/edBegin.Font.Size" gives name
  // "sp01/edBegin" and path "Font.Size".
  size_t dot = target.find('.');
  if (dot == std::string_view::npos) return "expected NAME.PROPERTY";
  a.name = std::string(target.substr(0, dot));
  a.path = std::string(target.substr(dot + 1));
  if (!IsComponentPath(a.name)) return "bad component name '" + a.name + "'";
  // Each dot-separated part of the path must be an identifier, so "Font." and "a..b" fail on their
  // empty part.
  for (size_t p = 0; p <= a.path.size();) {
    size_t q = a.path.find('.', p);
    if (!IsIdentifier(std::string_view(a.path).substr(p, q == std::string::npos ? std::string::npos : q - p)))
      return "bad property path '" + a.path + "'";
    if (q == std::string::npos) break;
    p = q + 1;
  }
  return {};
}

// The answer queued for one of the host's windows: "cancel", or the rows
// picked in a lookup, a date yyyymmdd, a phrase.
std::string ParseHostWindowAnswer(ScriptAction& a, std::string_view rest) {
  // "cancel", in any case, takes precedence over the action's own answer form.
  if (LowerAscii(rest) == "cancel") {
    a.cancel = true;
    return {};
  }
  if (a.op == ScriptOp::Lookup) return ParseRows(rest, a.rows);
  if (a.op == ScriptOp::Phrase) return TextArgument(rest, false, a.text);
  // For a date, only the form is checked: exactly eight digits.
  if (rest.size() != 8 || rest.find_first_not_of("0123456789") != std::string_view::npos)
    return "expected a date yyyymmdd or 'cancel'";
  a.text = std::string(rest);
  return {};
}

// Fills the action from the words after the action name.
std::string ParseArguments(ScriptAction& a, std::string_view rest) {
  // The lambdas work on rest by reference, so each sees what earlier steps have left, and
  // componentName consumes its word.
  auto noArguments = [&]() -> std::string { return rest.empty() ? std::string() : "takes no arguments"; };
  auto componentName = [&]() -> std::string {
    std::string_view word = TakeWord(rest);
    if (word.empty()) return "missing component name";
    if (!IsComponentPath(word)) return "bad component name '" + std::string(word) + "'";
    a.name = std::string(word);
    return {};
  };
  auto value = [&]() -> std::string {
    if (rest.empty()) return "missing value";
    return ParseValueLiteral(rest, a.value);
  };

  switch (a.op) {
    case ScriptOp::Show:
    case ScriptOp::Hide:
    case ScriptOp::Wait:
    case ScriptOp::Close:
    case ScriptOp::Free:
    case ScriptOp::Info:
    case ScriptOp::Logs:
    case ScriptOp::Jobs:
    case ScriptOp::WaitJobs:
    case ScriptOp::Preview:
      return noArguments();
    case ScriptOp::Set:
    case ScriptOp::DialogSet: {
      std::string error = componentName();
      // Set and dialog-set take a component, then the rest of the line as text, which must be
      // given (an empty text only as "").
      return error.empty() ? TextArgument(rest, false, a.text) : error;
    }
    case ScriptOp::Focus:
    case ScriptOp::Click:
    case ScriptOp::DialogClick:
    case ScriptOp::Where:
    case ScriptOp::Tab: {
      std::string error = componentName();
      if (!error.empty()) return error;
      return rest.empty() ? std::string() : "unexpected text after the component name";
    }
    case ScriptOp::Prop: {
      std::string error = ParsePropTarget(a, rest);
      return error.empty() ? value() : error;
    }
    case ScriptOp::Type:
      return TextArgument(rest, false, a.text);
    case ScriptOp::Echo:
      return TextArgument(rest, true, a.text);
    case ScriptOp::Png:
      // Checked first, so an empty line gets this message rather than the general missing-text
      // one.
      if (rest.empty()) return "missing file name";
      return TextArgument(rest, false, a.text);
    case ScriptOp::Key: {
      std::string_view spec = TakeWord(rest);
      if (spec.empty()) return "missing key (e.g. F2, enter, ctrl+tab)";
      if (!rest.empty()) return "one key a line";
      if (!ParseKeySpec(spec, a.key, a.shift)) return "unknown key '" + std::string(spec) + "'";
      return {};
    }
    case ScriptOp::End:
    case ScriptOp::Outbox:
      return noArguments();
    case ScriptOp::Modal:
    case ScriptOp::Answer: {
      std::string_view word = TakeWord(rest);
      if (word.empty()) return "missing button (OK, Cancel, Yes, No ...)";
      if (!rest.empty()) return "one button a line";
      // A result of 0 from ParseModalResultName means the name is not in the button table.
      a.number = ParseModalResultName(word);
      if (a.number == 0) return "unknown button '" + std::string(word) + "'";
      return {};
    }
    case ScriptOp::Lookup:
    case ScriptOp::Date:
    case ScriptOp::Phrase:
      return ParseHostWindowAnswer(a, rest);
    case ScriptOp::PutData:
      return value();
    case ScriptOp::HostMessage: {
      std::string_view type = TakeWord(rest);
      if (type.empty()) return "missing message type";
      bool negative = type.front() == '-';
      std::string_view digits = negative ? type.substr(1) : type;
      // An optional '-' and one to nine digits, so the atoi result fits in an int; a lone '-' is
      // refused.
      if (digits.empty() || digits.size() > 9 ||
          digits.find_first_not_of("0123456789") != std::string_view::npos)
        return "bad message type '" + std::string(type) + "'";
      a.number = std::atoi(std::string(type).c_str());
      return value();
    }
  }
  // Reached only for an op value the switch does not list.
  return "unknown action";
}

}  // namespace

bool ParseKeySpec(std::string_view spec, uint16_t& key, TShiftState& shift) {
  // shift is reset first, so a failed parse leaves no modifiers from an earlier call.
  shift = 0;
  std::string s = LowerAscii(spec);
  // Modifiers before the last '+'; a key of its own ("+") is not supported.
  size_t plus;
  // Each part before a '+' must be a modifier: "Ctrl+Shift+F5" is lower-cased, sets ssCtrl|ssShift
  // and leaves "f5"; "ctrl+" leaves nothing and fails.
  while ((plus = s.find('+')) != std::string::npos) {
    std::string mod = s.substr(0, plus);
    if (mod == "ctrl" || mod == "control")
      shift |= ssCtrl;
    else if (mod == "shift")
      shift |= ssShift;
    else if (mod == "alt")
      shift |= ssAlt;
    else
      return false;
    s.erase(0, plus + 1);
  }
  if (s.empty()) return false;
  // A single letter or digit is its upper-case character code, so "a" and "A" both give 'A', and a
  // lone "f" is the letter, not a function key.
  if (s.size() == 1 && std::isalnum(static_cast<unsigned char>(s[0]))) {
    key = uint16_t(std::toupper(static_cast<unsigned char>(s[0])));
    return true;
  }
  // An "f" with one or two digits from 1 to 12: "f5" gives VK_F1 + 4, while "f0" and "f13" fail.
  if (s[0] == 'f' && s.size() <= 3 && s.find_first_not_of("0123456789", 1) == std::string::npos) {
    int n = std::atoi(s.c_str() + 1);
    if (n < 1 || n > 12) return false;
    key = uint16_t(VK_F1 + n - 1);
    return true;
  }
  for (const KeyName& k : kKeys)
    if (s == k.name) {
      key = k.key;
      return true;
    }
  return false;
}

int ParseModalResultName(std::string_view name) {
  std::string lower = LowerAscii(name);
  for (const ResultName& r : kResults)
    if (lower == LowerAscii(r.name)) return r.result;
  return 0;
}

const char* ModalResultName(int result) {
  for (const ResultName& r : kResults)
    if (result == r.result) return r.name;
  // Codes without a name print as "None" for mrNone and as "?" otherwise.
  return result == mrNone ? "None" : "?";
}

namespace {

// What a modal block may hold: actions on a form and answers for the
// windows it opens, not the controller's or the job server's.
bool AllowedInModalBlock(ScriptOp op) {
  // Anything not listed, such as show, close, jobs or preview, is refused inside a block; Modal is
  // listed so blocks can nest.
  switch (op) {
    case ScriptOp::Set:
    case ScriptOp::Prop:
    case ScriptOp::Focus:
    case ScriptOp::Type:
    case ScriptOp::Click:
    case ScriptOp::Tab:
    case ScriptOp::Key:
    case ScriptOp::Answer:
    case ScriptOp::Modal:
    case ScriptOp::Lookup:
    case ScriptOp::Date:
    case ScriptOp::Phrase:
    case ScriptOp::Wait:
    case ScriptOp::Echo:
    case ScriptOp::Where:
    case ScriptOp::Png:
      return true;
    default:
      return false;
  }
}

// Folds the lines between "modal BUTTON" and its "end" into that action's
// steps (blocks nest); answers the bad line's number and why, or 0.
int FoldModalBlocks(std::vector<ScriptAction>& flat, std::string& why) {
  // open is a stack of the lists being filled: its bottom is the top-level list, and each open
  // modal pushes its own steps list.
  std::vector<ScriptAction> top;
  std::vector<std::vector<ScriptAction>*> open{&top};
  for (ScriptAction& a : flat) {
    if (a.op == ScriptOp::End) {
      if (open.size() == 1) {
        why = "end: no modal block to end";
        return a.line;
      }
      open.pop_back();
      continue;
    }
    if (open.size() > 1 && !AllowedInModalBlock(a.op)) {
      why = "not inside a modal block: it acts on the report form or the servers";
      return a.line;
    }
    open.back()->push_back(std::move(a));
    // The pointer into the parent vector stays valid, since the parent gets no new element until
    // this block's end pops it. For example, "modal OK", "click btn", "end" leaves one Modal
    // action whose steps hold the click.
    if (open.back()->back().op == ScriptOp::Modal) open.push_back(&open.back()->back().steps);
  }
  if (open.size() > 1) {
    why = "modal: no end for this block";
    // The innermost unclosed modal is the last element of the list just below the top of the
    // stack, so its line is the one reported.
    return open[open.size() - 2]->back().line;
  }
  flat = std::move(top);
  return 0;
}

}  // namespace

std::string ParseScript(std::string_view text, const std::string& source, std::vector<ScriptAction>& out) {
  out.clear();
  int lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    // Blank and comment lines are counted too, so reported numbers match the file's lines.
    ++lineNo;
    // A UTF-8 byte order mark is dropped, and only at the start of the text.
    if (lineNo == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    std::string_view rest = TrimLine(line);
    // Only whole lines starting with '#' are comments; a '#' later in a line is part of its
    // arguments.
    if (rest.empty() || rest.front() == '#') continue;
    // Each error clears out, so a caller never gets part of a script.
    auto fail = [&](const std::string& what) {
      out.clear();
      return source + ":" + std::to_string(lineNo) + ": " + what;
    };
    if (rest.find('\0') != std::string_view::npos) return fail("zero byte in the line");
    std::string_view word = TakeWord(rest);
    std::string name = LowerAscii(word);
    ScriptAction a;
    a.line = lineNo;
    bool known = false;
    for (const OpName& o : kOps)
      if (name == o.name) {
        a.op = o.op;
        known = true;
      }
    if (!known) return fail("unknown action '" + std::string(word) + "'");
    std::string error = ParseArguments(a, rest);
    if (!error.empty()) return fail(std::string(word) + ": " + error);
    out.push_back(std::move(a));
  }
  std::string why;
  // Folding runs only after every line has parsed, so a line error is reported before any block
  // error; a block error uses the line stored in the action.
  if (const int bad = FoldModalBlocks(out, why)) {
    out.clear();
    return source + ":" + std::to_string(bad) + ": " + why;
  }
  return {};
}

}  // namespace qz
