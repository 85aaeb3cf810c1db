// The command line of erpshell: what is accepted, and the usage errors.
#include "shelloptions.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

// Each case is an argument list without the program name, plus the error expected back; the error
// is only a fragment, so the full message may also name the option or value, and an empty fragment
// means ParseShellArgs must return "".
struct ArgsCase {
  std::vector<std::string> args;
  std::string error;  // a part of the error text; empty: accepted
};

class ShellArgs : public ::testing::TestWithParam<ArgsCase> {};

// ParseShellArgs reports a problem by returning its text rather than throwing, and an empty string
// means accepted, so the result alone decides each case.
TEST_P(ShellArgs, AcceptsOrNamesTheProblem) {
  ShellOptions o;
  std::string error = ParseShellArgs(GetParam().args, o);
  if (GetParam().error.empty())
    EXPECT_EQ(error, "");
  else
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

// The cases show that --help, and --jobs with a valid --server, need no plug-in. Options take a
// value either as the next argument or after '=', but '=' with nothing after it fails. An unknown
// option, a stray positional word or a repeated --plugin fails too. --server needs a non-empty
// host and a port from 1 to 65535 with nothing after its digits, so h:0, h:65536 and h:21x fail,
// while [::1]:211 is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellArgs,
    ::testing::Values(ArgsCase{{"--plugin", "a.so"}, ""},                      //
                      ArgsCase{{"--plugin=a.so", "--script=s.txt"}, ""},       //
                      ArgsCase{{"--help"}, ""},                                // no plug-in needed
                      ArgsCase{{"--jobs", "--server", "localhost:2110"}, ""},  // nor here
                      ArgsCase{{"--jobs", "--server", "localhost"}, "needs HOST:PORT"},
                      ArgsCase{{}, "no plug-in given"},                    //
                      ArgsCase{{"--user", "LIXIA"}, "no plug-in given"},   //
                      ArgsCase{{"--plugin"}, "'--plugin' needs a value"},  //
                      ArgsCase{{"--plugin", "a.so", "--png"}, "'--png' needs a value"},
                      ArgsCase{{"--plugin="}, "needs a non-empty value"},  //
                      ArgsCase{{"--plugin", "a.so", "--colour", "red"}, "unknown option '--colour'"},
                      ArgsCase{{"-x", "--plugin", "a.so"}, "unknown option '-x'"},
                      ArgsCase{{"--plugin", "a.so", "extra"}, "unexpected argument 'extra'"},
                      ArgsCase{{"--plugin", "a.so", "--plugin", "b.so"}, "given twice"},
                      ArgsCase{{"--plugin", "a.so", "--server", "localhost:2110"}, ""},
                      ArgsCase{{"--plugin", "a.so", "--server=[::1]:211"}, ""},
                      ArgsCase{{"--plugin", "a.so", "--server", "localhost"}, "needs HOST:PORT"},
                      ArgsCase{{"--plugin", "a.so", "--server", ":211"}, "needs HOST:PORT"},
                      ArgsCase{{"--plugin", "a.so", "--server", "h:0"}, "needs HOST:PORT"},
                      ArgsCase{{"--plugin", "a.so", "--server", "h:65536"}, "needs HOST:PORT"},
                      ArgsCase{{"--plugin", "a.so", "--server", "h:21x"}, "needs HOST:PORT"}));

// With only --plugin given, user, company and database fall back to built-in defaults and script
// stays empty.
TEST(ShellArgsValues, DefaultsAreTheSampleCompanyAndOptionsOverrideThem) {
  ShellOptions o;
  ASSERT_EQ(ParseShellArgs({"--plugin", "p.so"}, o), "");
  EXPECT_EQ(o.user, "ADMIN");
  EXPECT_EQ(o.company, "QZ01");
  EXPECT_EQ(o.database, "QZPHARM");
  EXPECT_EQ(o.script, "");

  // A fresh ShellOptions keeps defaults from the first parse out of the second check. Here both
  // value forms are mixed and --plugin comes midway, so an option's position does not matter.
  ShellOptions p;
  ASSERT_EQ(ParseShellArgs({"--user=LIXIA", "--company", "QZ02", "--db", "OTHER", "--plugin", "p.so",
                            "--script", "s.txt", "--png", "f.png", "--registry", "r.reg", "--data", "d.db"},
                           p),
            "");
  EXPECT_EQ(p.plugin, "p.so");
  EXPECT_EQ(p.user, "LIXIA");
  EXPECT_EQ(p.company, "QZ02");
  EXPECT_EQ(p.database, "OTHER");
  EXPECT_EQ(p.script, "s.txt");
  EXPECT_EQ(p.png, "f.png");
  EXPECT_EQ(p.registry, "r.reg");
  EXPECT_EQ(p.dataFile, "d.db");
}

}  // namespace
}  // namespace qz
