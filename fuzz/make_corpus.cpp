// Writes the generated seeds of fuzz/corpus: frames made by the wire
// encoder, saved values of a real selection panel, the value text of a real
// report form's scheme, and a recipients document built with the XML
// helpers. Run once from the fuzz build (scripts/fuzz.sh leaves it in
// build-fuzz/fuzz/make_corpus) as `make_corpus fuzz/corpus`; the settings
// seeds are copies of the shipped configuration templates.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/btchkbox.h"
#include "controls/controlsinit.h"
#include "controls/selectpnl.h"
#include "forms/conditionschemes.h"
#include "forms/formclasses.h"
#include "forms/kxvr24cf.h"
#include "platform/net/wire.h"
#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"
#include "platform/ui/stdctrls.h"
#include "services/libxml.h"

using namespace qz;
namespace fs = std::filesystem;

namespace {

// The corpus folder from the command line. main sets it before any seed is written, and Write puts
// every target's folder under it.
fs::path out;

// Makes the target's folder on every call; create_directories returns quietly when it already
// exists. The bytes are written in binary mode, so embedded zero bytes and GB bytes reach the file
// unchanged.
void Write(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(out / target);
  std::ofstream(out / target / name, std::ios::binary) << bytes;
}

// The header comes first, then the payload. The wire target decodes one header and then takes at
// most header.length bytes, so frames joined end to end read as a stream of frames, as the session
// seed relies on.
std::string Frame(FrameKind kind, const std::string& payload) {
  return EncodeFrameHeader(kind, payload.size()) + payload;
}

// GB bytes of a few item names, as the forms hold them.
const std::string kGbItem = "\xd1\xf8\xbb\xa4\xd2\xa9\xc6\xb7";  // "maintenance drug"
const std::string kGbLot = "\xc5\xfa\xba\xc5";                   // "lot number"

// One seed for each frame kind the wire target decodes: connect, call, get, put, two replies,
// error, two calls with patched bounds, and a whole session.
void WireSeeds() {
  const WireLimits limits;
  Write("wire", "connect", Frame(FrameKind::Connect, EncodeText(u"PrintTallyS.dmPrintTally")));
  // A job request: environment, captions and values, a range and a list.
  Variant range = VarArrayOf({Variant(std::string("\x04")), Variant("A001"), Variant("Z999")});
  Variant list = VarArrayOf({Variant(std::string("\x05")), VarArrayOf({Variant(kGbItem), Variant(kGbLot)})});
  // The parameters mix the variant kinds the decoder meets: plain and GB strings, nested arrays, a
  // double, a 64-bit integer (1 << 40 = 1099511627776, beyond 32 bits), a boolean, a null and a
  // date.
  Variant params = VarArrayOf({Variant("U1"), Variant("C1"), Variant("DB1"), Variant(kGbItem), range, list,
                               Variant(3.25), Variant(int64_t(1) << 40), Variant(true), Variant::Null(),
                               Variant::FromDate(EncodeDate(2026, 3, 9))});
  Variant jobNo(0);
  // The first argument goes by value; the second refers to jobNo. The same args are handed to
  // EncodeReply once jobNo holds 42.
  std::vector<DispArg> args(2);
  args[0].value = params;
  args[1].ref = &jobNo;
  const std::string call = EncodeCall(u"Request", args, limits);
  Write("wire", "call_request", Frame(FrameKind::Call, call));
  // An empty argument list, used for the JobCount get and for the packet reply.
  std::vector<DispArg> none;
  Write("wire", "get", Frame(FrameKind::Get, EncodeCall(u"JobCount", none, limits)));
  std::vector<DispArg> put(1);
  put[0].value = Variant(u"KXVR24");
  Write("wire", "put", Frame(FrameKind::Put, EncodeCall(u"ProgramId", put, limits)));
  // A provider's data packet as a reply, and a two-dimensional array.
  Variant fields = VarArrayOf({Variant(u"NCONDITION"), Variant(u"SCONDITION"), Variant(u"VCONDITION")});
  // The value text is split into adjacent literals because a hex escape takes every hex digit that
  // follows. Written as one literal, "\x03A" would become the single byte 0x3A instead of 0x03
  // then 'A'.
  Variant rows = VarArrayOf({VarArrayOf({Variant(kGbItem), Variant("sp01.style;"),
                                         Variant("sp_Range\x03"
                                                 "A\x03"
                                                 "B")})});
  Write("wire", "reply_packet",
        Frame(FrameKind::Reply, EncodeReply(VarArrayOf({fields, rows}), none, limits)));
  // Two dimensions whose indexes do not all start at zero. Only the cells at (0, 1) and (1, 2) are
  // given values.
  VarArray grid(0, 1, 1, 2);
  grid.At(0, 1) = Variant(u"Sys001");
  grid.At(1, 2) = Variant(7);
  jobNo = Variant(42);
  Write("wire", "reply_grid",
        Frame(FrameKind::Reply, EncodeReply(Variant::FromArray(std::move(grid)), args, limits)));
  Write("wire", "error", Frame(FrameKind::Error, EncodeText(u"Server busy")));
  // Hostile: the same call shape with array low bounds at the ends of the
  // int range (written as an ordinary array, then its bounds patched).
  VarArray edge(0x1234567, 0x1234567);
  edge[0x1234567] = Variant(1);
  std::vector<DispArg> edgeArgs(1);
  edgeArgs[0].value = Variant::FromArray(std::move(edge));
  std::string hostile = EncodeCall(u"Request", edgeArgs, limits);
  const std::string bound("\x67\x45\x23\x01\x01\x00\x00\x00", 8);  // low 0x1234567, count 1
  // These are the little-endian bytes of 0x80000000 and 0x7fffffff.
  for (const char* low : {"\x00\x00\x00\x80", "\xff\xff\xff\x7f"}) {
    std::string patched = hostile;
    // Only the four low-bound bytes of the first match are replaced; the count of 1 stays. This
    // requires the encoder to write the low bound and then the count as 4-byte little-endian
    // values. Otherwise find returns npos and replace throws.
    patched.replace(patched.find(bound), 4, low, 4);
    Write("wire", low[3] == '\x80' ? "call_low_bound_min" : "call_low_bound_max",
          Frame(FrameKind::Call, patched));
  }
  // Three frames in one input: connect, the request call, and a close with an empty payload.
  Write("wire", "session",
        Frame(FrameKind::Connect, EncodeText(u"PrintTallyS.dmPrintTally")) + Frame(FrameKind::Call, call) +
            Frame(FrameKind::Close, ""));
}

// Gives the panel the same name, parent and bounds as the panel in the selection-panel target.
TSelectPanel* NewPanel(TForm* form, const char* name) {
  auto* p = new TSelectPanel(form);
  p->SetName(name);
  p->SetParent(form);
  p->SetBounds(8, 8, 353, 45);
  return p;
}

// Each seed's first byte is the byte that target decodes: style is how % 3 and value type is (how
// / 3) % 6. So 2 + 3 * vt_Date selects style 2 with the date value type. Bit 0x80 (sorting) is
// clear in every seed.
void PanelSeeds(TForm* form) {
  TSelectPanel* p = NewPanel(form, "spSeed");
  p->SetStyle(sp_Range);
  p->edBegin->SetText("A001");
  p->edFinal->SetText(kGbItem +
                      "\x03"
                      "Z");
  Write("selectpanel", "range", std::string(1, char(0)) + p->SaveValue());
  p->SetStyle(sp_Discrete);
  p->AddRow({"A001", kGbItem});
  // The value ends in control bytes, which the saved text has to carry through its escape.
  p->AddRow({"B002", kGbLot + "\x01\x04"});
  p->AddRow({"C003", ""});
  Write("selectpanel", "list", std::string(1, char(1)) + p->SaveValue());
  p->SetStyle(sp_UserChoice);
  // The same rows are saved twice, with the user choice off and then on.
  p->SetUserChoice(false);
  Write("selectpanel", "choice_list", std::string(1, char(2)) + p->SaveValue());
  p->SetUserChoice(true);
  Write("selectpanel", "choice_range", std::string(1, char(2 + 3 * vt_Date)) + p->SaveValue());
}

// Registers the classes and collects the scheme controls in the same order as the scheme target's
// form, then fills each kind of control before building the value text.
void SchemeSeeds() {
  RegisterControlClasses();
  RegisterFormClasses();
  auto* form = CreateForm<TfrmKXVR24>(nullptr);
  form->SetName("frmKXVR24");
  form->CollectSchemeControls();
  form->sp01->SetStyle(sp_Discrete);
  form->sp01->AddRow({"A001", kGbItem});
  form->sp01->AddRow({"A002", kGbLot});
  form->sp02->edBegin->SetText("L01");
  form->sp02->edFinal->SetText("L99");
  form->sp03->edBegin->SetText("20260301");
  form->sp03->edFinal->SetText("20260331");
  form->chk04->SetChecked(true);
  form->ed05->SetText("Y4");
  const std::string text = form->Schemes().BuildValueText(form->SchemeControls());
  Write("scheme", "kxvr24", std::string(1, char(0)) + text);
  // First byte 1 makes the scheme target take the control list from the input's first line, so the
  // list and the text are joined by a newline.
  Write("scheme", "kxvr24_props", std::string(1, char(1)) + form->SchemeControls() + "\n" + text);
}

void XmlSeeds() {
  TXmlDocumentPtr doc = NewXmlDocument();
  TXmlNode root = doc->SetDocumentElement("Receive");
  const char* ids[] = {"ZHANGWEI", "LIQIANG"};
  for (int i = 0; i < 2; ++i) {
    // true adds the row; the XML target passes false, so it only finds R1, R2 and so on.
    TXmlNode r = SelectOrAddNode(root, "R" + std::to_string(i + 1), true);
    SetXmlAttr(r, "ID", ids[i]);
    SetXmlAttr(r, "Name", i ? kGbLot : kGbItem);
    SetXmlAttr(r, "Mail", std::string(ids[i]) + "@example.com");
    SetXmlAttr(r, "Type", "1");
    SetXmlAttr(r, "Msg", "YNY");
  }
  const std::string body = GetNodeXml(root);
  // Bit 2 of the first byte sends the text through LoadXmlNormalized in the XML target, which
  // reads only the body here.
  Write("xml", "recipients", std::string(1, char(4)) + body);
  // Bit 0 allows the internal subset when the document object loads this text, which comes with
  // the standard declaration and doctype.
  Write("xml", "recipients_std", std::string(1, char(1)) + kStdXmlDeclaration + kStdXmlDocType + body);
  // Bit 1 marks the text as UTF-8; the document holds the Status/@code attribute that the XML
  // target queries.
  Write("xml", "status",
        std::string(1, char(2)) +
            "<?xml version=\"1.0\"?><Result><Status code=\"0\" Description=\"ok\"/></Result>");
}

}  // namespace

// The class registration calls appear only in SchemeSeeds, which runs before PanelSeeds creates
// its form and panel. The code page is set before any seed is made.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus <corpus folder>\n");
    return 2;
  }
  out = argv[1];
  SetProcessCodePage(936);
  WireSeeds();
  SchemeSeeds();
  PanelSeeds(CreateForm<TForm>(nullptr));
  XmlSeeds();
  return 0;
}
