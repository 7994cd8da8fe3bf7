#include "cmd/command.hpp"

#include <gtest/gtest.h>

using namespace tes::cmd;

namespace {

struct Tree {
  std::unique_ptr<Command> root = std::make_unique<Command>();
  std::string host, output;
  int64_t port = 0;
  bool verbose = false, debug = false;
  tes::core::Duration timeout;
  std::vector<std::string> ranWith;
  std::string ran;
  int initialized = 0;

  Tree() {
    root->use = "tool";
    root->shortText = "A tool";
    root->version = "9.9";
    root->initializer = [this](Command&) { ++initialized; };
    auto& pf = root->PersistentFlags();
    pf.String("host", 0, &host, "localhost", "the host");
    pf.Int("port", 'p', &port, 443, "the port");
    pf.Bool("verbose", 'v', &verbose, false, "verbose");
    pf.Bool("debug", 0, &debug, false, "debug");
    pf.DurationFlag("timeout", 0, &timeout, tes::core::Duration::Seconds(10), "the timeout");
    auto sub = std::make_unique<Command>();
    sub->use = "backup";
    sub->shortText = "Back up";
    sub->LocalFlags().String("output", 'o', &output, "stdout", "where");
    sub->run = [this](Command& c, const std::vector<std::string>& args) {
      ran = c.use;
      ranWith = args;
    };
    root->AddCommand(std::move(sub));
    root->AddDefaultCommands();
  }
};

}  // namespace

TEST(CommandParse, FlagsInEveryForm) {
  Tree t;
  ASSERT_FALSE(t.root->Execute({"--host", "h1", "backup", "-p=8080", "-vo", "file.json", "--timeout=1m30s", "extra",
                                "--debug", "--", "-x"}));
  EXPECT_EQ(t.ran, "backup");
  EXPECT_EQ(t.host, "h1");
  EXPECT_EQ(t.port, 8080);
  EXPECT_TRUE(t.verbose);
  EXPECT_TRUE(t.debug);
  EXPECT_EQ(t.output, "file.json");
  EXPECT_EQ(t.timeout, tes::core::Duration::Seconds(90));
  EXPECT_EQ(t.ranWith, (std::vector<std::string>{"extra", "-x"}));
  EXPECT_EQ(t.initialized, 1);

  Tree u;
  ASSERT_FALSE(u.root->Execute({"backup", "-ofile", "-p", "1", "--debug=false", "--verbose=true"}));
  EXPECT_EQ(u.output, "file");
  EXPECT_EQ(u.port, 1);
  EXPECT_FALSE(u.debug);
  EXPECT_TRUE(u.verbose);
}

TEST(CommandParse, Failures) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"backup", "--nope"}, "unknown flag: --nope"},
      {{"backup", "-z"}, "unknown shorthand flag: 'z' in -z"},
      {{"backup", "--port", "abc"}, "invalid argument \"abc\" for \"-p, --port\" flag: strconv.ParseInt: parsing \"abc\": invalid syntax"},
      {{"backup", "--timeout", "5"}, "invalid argument \"5\" for \"--timeout\" flag: time: missing unit in duration \"5\""},
      {{"backup", "--debug=maybe"}, "invalid argument \"maybe\" for \"--debug\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax"},
      {{"backup", "--output"}, "flag needs an argument: --output"},
      {{"backup", "-o"}, "flag needs an argument: 'o' in -o"},
      {{"frobnicate"}, "unknown command \"frobnicate\" for \"tool\""},
  };
  for (const auto& c : cases) {
    Tree t;
    testing::internal::CaptureStderr();
    Err err = t.root->Execute(c.args);
    std::string err_out = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(err) << c.message;
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_EQ(err_out.rfind("Error: " + c.message + "\n", 0), 0u) << err_out;
    EXPECT_TRUE(t.ran.empty());
    EXPECT_EQ(t.initialized, 0);
  }
}

TEST(CommandHelp, HelpVersionAndRootAlone) {
  Tree t;
  testing::internal::CaptureStdout();
  ASSERT_FALSE(t.root->Execute({}));
  std::string help = testing::internal::GetCapturedStdout();
  EXPECT_EQ(t.initialized, 0);
  EXPECT_NE(help.find("Available Commands:\n  backup      Back up\n  completion  Generate"), std::string::npos) << help;
  EXPECT_NE(help.find("  -p, --port int           the port (default 443)"), std::string::npos) << help;
  EXPECT_NE(help.find("      --host string        the host (default \"localhost\")"), std::string::npos) << help;
  EXPECT_NE(help.find("      --version            version for tool"), std::string::npos) << help;

  testing::internal::CaptureStdout();
  ASSERT_FALSE(t.root->Execute({"--version"}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tool version 9.9\n");

  testing::internal::CaptureStdout();
  ASSERT_FALSE(t.root->Execute({"backup", "-h"}));
  std::string sub = testing::internal::GetCapturedStdout();
  EXPECT_NE(sub.find("Usage:\n  tool backup [flags]"), std::string::npos) << sub;
  EXPECT_NE(sub.find("Global Flags:"), std::string::npos);
  EXPECT_TRUE(t.ran.empty());

  testing::internal::CaptureStdout();
  ASSERT_FALSE(t.root->Execute({"help", "backup"}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), sub);
  EXPECT_EQ(t.initialized, 1);  // help is a runnable command
}
