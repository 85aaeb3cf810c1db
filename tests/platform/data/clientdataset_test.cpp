// The client data set: filled from a provider, ordered by its index, found
// by key, edited and posted; field events and labels survive a reopen.
#include "platform/data/clientdataset.h"

#include <gtest/gtest.h>

#include "platform/com/dispatch.h"
#include "platform/net/datapacket.h"

namespace qz {
namespace {

class ClientDataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = std::make_shared<TAutoObject>("Server");
    // The fake server builds its answer from packet at call time, so a test may change packet
    // before Open.
    server->AddMethod(kGetRecordsMethod, [this](std::vector<DispArg>& args) {
      // Any other provider name raises EOleError, which ProviderFaultsAndAnEmptySet relies on.
      if (args.at(0).Get().AsString() != "pvdRows") throw EOleError("Provider not found");
      return MakeDataPacket(packet);
    });
    set.RemoteServer = Variant(DispatchPtr(server));
    set.ProviderName = "pvdRows";
    set.SetName("cds");
    // The index sorts by NAME, then by USER.
    set.SetIndexFieldNames("NAME;USER");
    packet.fieldNames = {"NAME", "USER", "NOTE"};
    packet.rows = {{Variant("b"), Variant("u1"), Variant("2")},
                   {Variant("a"), Variant("u2"), Variant("1")},
                   {Variant("a"), Variant("u1"), Variant("0")}};
  }
  std::vector<std::string> Order() {
    std::vector<std::string> out;
    // NOTE identifies each row, so the result gives the row order. The lower-case name still finds
    // NOTE.
    for (set.First(); !set.Eof(); set.Next()) out.push_back(set.FieldByName("note")->AsString());
    return out;
  }
  TDataPacket packet;
  TClientDataSet set{nullptr};
};

TEST_F(ClientDataSetTest, OpensInIndexOrderAndFindsByKey) {
  set.Open();
  EXPECT_EQ(set.RecordCount(), 3);
  // (a,u1) holds note 0, (a,u2) note 1 and (b,u1) note 2, in index order.
  EXPECT_EQ(Order(), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_TRUE(set.FindKey({"a", "u2"}));
  EXPECT_EQ(set.FieldByName("NOTE")->AsString(), "1");
  // A key shorter than the index matches on its leading fields.
  EXPECT_TRUE(set.FindKey({"b"}));                      // a prefix of the index
  // Texts are compared exactly, so "A" does not find "a".
  EXPECT_FALSE(set.FindKey({"A", "u2"}));               // exact
  // After the miss the cursor is still on the record the prefix search found.
  EXPECT_EQ(set.FieldByName("NOTE")->AsString(), "2");  // a miss keeps the position
  EXPECT_THROW(set.FieldByName("NOPE"), EDatabaseError);
  // A key with more values than the index has fields is an error.
  EXPECT_THROW(set.FindKey({"a", "u1", "x", "y"}), EDatabaseError);
}

TEST_F(ClientDataSetTest, OrdersRunsOfEqualKeyTexts) {
  // Wide texts in runs, as a provider's user and program columns come.
  packet.rows = {{Variant(u"b"), Variant(u"u"), Variant("0")}, {Variant(u"b"), Variant(u"t"), Variant("1")},
                 {Variant(u"a"), Variant(u"u"), Variant("2")}, {Variant(u"a"), Variant(u"u"), Variant("3")},
                 {Variant(u"a"), Variant(u"t"), Variant("4")}, {Variant(1), Variant(u"t"), Variant("5")}};
  set.Open();
  // The Integer 1 sorts before the wide texts, t comes before u, and the equal keys (a,u) keep
  // their packet order: 2, then 3.
  EXPECT_EQ(Order(), (std::vector<std::string>{"5", "4", "2", "3", "1", "0"}));
  EXPECT_TRUE(set.FindKey({"b", "u"}));
  EXPECT_EQ(set.FieldByName("NOTE")->AsString(), "0");
}

TEST_F(ClientDataSetTest, EditPostKeepsTheIndexAndStaysOnTheRecord) {
  set.Open();
  ASSERT_TRUE(set.FindKey({"a", "u1"}));
  set.Edit();
  set.FieldByName("NAME")->SetValue(Variant("c"));
  EXPECT_EQ(set.FieldByName("NAME")->AsString(), "c");
  // Post re-sorts by the new key and the cursor follows the record. The record is now "c", last in
  // the order, and still shows note 0.
  set.Post();
  EXPECT_EQ(set.FieldByName("NOTE")->AsString(), "0");
  EXPECT_EQ(Order(), (std::vector<std::string>{"1", "2", "0"}));
  EXPECT_FALSE(set.FindKey({"a", "u1"}));
  EXPECT_TRUE(set.FindKey({"c", "u1"}));
  // Cancel drops the change; setting a value outside edit mode is refused.
  set.Edit();
  set.FieldByName("NOTE")->SetValue(Variant("9"));
  set.Cancel();
  EXPECT_EQ(set.FieldByName("NOTE")->AsString(), "0");
  // After Cancel the set is out of edit mode, so SetValue is refused.
  EXPECT_THROW(set.FieldByName("NOTE")->SetValue(Variant("9")), EDatabaseError);
}

TEST_F(ClientDataSetTest, TextsFollowEditsInRunsOfEqualValues) {
  packet.rows = {{Variant(u"a"), Variant(u"u"), Variant(u"n")},
                 {Variant(u"b"), Variant(u"u"), Variant(u"n")},
                 {Variant(u"c"), Variant(u"u"), Variant(u"n")}};
  set.Open();
  auto texts = [&] {
    std::vector<std::string> out;
    for (set.First(); !set.Eof(); set.Next())
      out.push_back(set.FieldByName("NAME")->AsString() + set.FieldByName("NOTE")->AsString());
    return out;
  };
  EXPECT_EQ(texts(), (std::vector<std::string>{"an", "bn", "cn"}));
  ASSERT_TRUE(set.FindKey({"b"}));
  set.Edit();
  // Every row starts with the same NOTE text, and editing one record's texts must change that
  // record alone.
  set.FieldByName("NOTE")->SetValue(Variant(u"m"));
  set.FieldByName("NAME")->SetValue(Variant(u"d"));
  EXPECT_EQ(set.FieldByName("NOTE")->AsString() + set.FieldByName("NAME")->AsString(), "md");
  set.Post();
  EXPECT_EQ(set.FieldByName("NAME")->AsString(), "d");
  // The edited record moves to the end of the order as "d", and the others keep "n".
  EXPECT_EQ(texts(), (std::vector<std::string>{"an", "cn", "dm"}));
  EXPECT_TRUE(set.FindKey({"d", "u"}));
  EXPECT_FALSE(set.FindKey({"b"}));
}

TEST_F(ClientDataSetTest, ASetWithoutAnIndexKeepsAPostedRecordInPlace) {
  set.SetIndexFieldNames("");
  set.Open();
  // With no index, records stay in packet order.
  EXPECT_EQ(Order(), (std::vector<std::string>{"2", "1", "0"}));
  set.First();
  set.Edit();
  set.FieldByName("NAME")->SetValue(Variant("z"));
  set.Post();
  // The edited record stays in place, and record numbers start at 1.
  EXPECT_EQ(set.RecNo(), 1);
  EXPECT_EQ(Order(), (std::vector<std::string>{"2", "1", "0"}));
}

TEST_F(ClientDataSetTest, FieldEventsAndLabelsSurviveAReopen) {
  set.Open();
  TField* note = set.FieldByName("NOTE");
  note->SetDisplayLabel("Note");
  // OnGetText receives whether the text is for display, so DisplayText shows "#0" while AsString
  // stays "0".
  note->OnGetText = [](TField&, std::string& text, bool display) { text = (display ? "#" : "") + text; };
  // SetAsString passes through OnSetText, which stores "5" as "5!".
  note->OnSetText = [](TField& f, const std::string& text) { f.SetValue(Variant(text + "!")); };
  set.Close();
  EXPECT_FALSE(set.Active());
  set.Open();
  note = set.FieldByName("NOTE");
  EXPECT_EQ(note->DisplayLabel(), "Note");
  EXPECT_EQ(note->DisplayText(), "#0");
  EXPECT_EQ(note->AsString(), "0");
  set.Edit();
  note->SetAsString("5");
  set.Post();
  EXPECT_EQ(note->AsString(), "5!");
}

TEST_F(ClientDataSetTest, ProviderFaultsAndAnEmptySet) {
  set.ProviderName = "pvdOther";
  EXPECT_THROW(set.Open(), EOleError);
  // A failed Open leaves the set inactive.
  EXPECT_FALSE(set.Active());
  set.ProviderName = "pvdRows";
  packet.rows.clear();
  set.Open();
  EXPECT_TRUE(set.Eof());
  // With no rows, Eof holds at once, field values read as Empty, and Edit is refused.
  EXPECT_TRUE(set.FieldByName("NAME")->Value().IsEmpty());
  EXPECT_FALSE(set.FindKey({"a"}));
  EXPECT_THROW(set.Edit(), EDatabaseError);
  TClientDataSet none(nullptr);
  // A set given no RemoteServer cannot open.
  EXPECT_THROW(none.Open(), EDatabaseError);
}

}  // namespace
}  // namespace qz
