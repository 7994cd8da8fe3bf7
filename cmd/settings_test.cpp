/*
 * Tests Settings: the YAML and dotenv parsers on valid and malformed input, the file search order
 * and its not-found results, and the precedence of flag, environment, file, alias and default
 * during lookup. The resolution test sets process environment variables and unsets them again at
 * its end.
 */
#include "cmd/settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "cmd/e2e_support.hpp"

using namespace tes::cmd;
using tes::testing::TempDir;
using tes::testing::WriteFile;

TEST(SettingsParse, YamlAndDotenv) {
  std::map<std::string, std::string> yaml;
  // "Host" checks key lower-casing, "nested" checks dotted keys, and the inline list checks that
  // sequences are dropped.
  ASSERT_FALSE(Settings::ParseYAML("Host: myhost\nport: 8080\ndebug: true\nnested:\n  key: v\nlist: [1, 2]\n", yaml));
  EXPECT_EQ(yaml["host"], "myhost");
  EXPECT_EQ(yaml["port"], "8080");
  EXPECT_EQ(yaml["debug"], "true");
  EXPECT_EQ(yaml["nested.key"], "v");
  EXPECT_EQ(yaml.count("list"), 0u);

  std::map<std::string, std::string> env;
  ASSERT_FALSE(Settings::ParseDotenv(
      "# comment\nexport LOG_DESTINATION=stderr\nA=\"x\\ny\"\nB='q w'\nC=plain # trailing\n\n", env));
  EXPECT_EQ(env["log_destination"], "stderr");
  EXPECT_EQ(env["a"], "x\ny");
  EXPECT_EQ(env["b"], "q w");
  EXPECT_EQ(env["c"], "plain");

  std::map<std::string, std::string> bad;
  Err e1 = Settings::ParseYAML("host: [unclosed\n", bad);
  ASSERT_TRUE(e1);
  EXPECT_EQ(e1.Message().rfind("While parsing config: ", 0), 0u) << e1.Message();
  // A document whose top level is a list is rejected, not merely ignored.
  Err e2 = Settings::ParseYAML("- just\n- a list\n", bad);
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2.Message().rfind("While parsing config: ", 0), 0u);
  Err e3 = Settings::ParseDotenv("no equals sign here\n", bad);
  ASSERT_TRUE(e3);
  EXPECT_EQ(e3.Message().rfind("While parsing config: ", 0), 0u);
}

TEST(SettingsSearch, CandidatesInOrderAndAnyExtensionParsedAsTheSetFormat) {
  TempDir dir;
  WriteFile(dir / "config.yml", "host: from-yml\n");
  WriteFile(dir / "config.json", "host: from-json\n");  // json comes first and is still YAML
  Settings s;
  s.AddConfigPath(dir.path());
  s.SetConfigName("config");
  ASSERT_FALSE(s.ReadInConfig());
  // json precedes yml in the extension list, so config.json wins and is still read as YAML.
  EXPECT_EQ(s.ConfigFileUsed(), dir / "config.json");
  EXPECT_EQ(s.GetString("HOST"), "from-json");

  Settings none;
  none.AddConfigPath(dir / "missing");
  none.SetConfigName("config");
  EXPECT_TRUE(Settings::IsConfigNotFound(none.ReadInConfig()));

  // A directory named like a candidate does not count.
  TempDir d2;
  std::filesystem::create_directories(d2 / "config");
  Settings dirOnly;
  dirOnly.AddConfigPath(d2.path());
  // dirOnly keeps the default base name "config", so the only matching entry is a directory, which
  // the search skips.
  EXPECT_TRUE(Settings::IsConfigNotFound(dirOnly.ReadInConfig()));

  Settings explicitMissing;
  explicitMissing.SetConfigFile(dir / "nope.yaml");
  Err err = explicitMissing.ReadInConfig();
  ASSERT_TRUE(err);
  EXPECT_FALSE(Settings::IsConfigNotFound(err));
  // The missing explicit file is an open failure in PathError wording, with the reason
  // lower-cased.
  EXPECT_EQ(err.Message(), "open " + (dir / "nope.yaml") + ": no such file or directory");
}

TEST(SettingsResolve, FlagEnvironmentFileDefault) {
  TempDir dir;
  // The file holds host and user only under their aliases.
  WriteFile(dir / "c.yaml", "debug: true\nmessaging: file-host\nusername: file-user\nlog_destination: file\n");
  std::string debugValue;
  bool debug = false;
  FlagSet fs;
  Flag& debugFlag = fs.Bool("debug", 0, &debug, false, "");
  std::string host;
  Flag& hostFlag = fs.String("host", 0, &host, "localhost", "");
  std::string log;
  Flag& logFlag = fs.String("log", 0, &log, "", "");
  Settings s;
  s.SetConfigFile(dir / "c.yaml");
  // Reading before binding works because lookups consult the bindings at call time.
  ASSERT_FALSE(s.ReadInConfig());
  s.BindFlag("DEBUG", &debugFlag);
  s.BindFlag("host", &hostFlag);
  s.BindFlag("LOG_DESTINATION", &logFlag);
  s.BindEnv("host", "TS_HOST_TEST");
  s.RegisterAlias("messaging", "host");
  s.AutomaticEnv();

  ::unsetenv("DEBUG");
  ::unsetenv("TS_HOST_TEST");
  ::unsetenv("HOST");
  ::unsetenv("LOG_DESTINATION");
  // HOST is also cleared above, because AutomaticEnv would read it for the key host.
  EXPECT_TRUE(s.GetBool("DEBUG"));            // file
  EXPECT_EQ(s.GetString("host"), "file-host");  // file, through the alias
  ::setenv("DEBUG", "0", 1);
  // DEBUG reaches the lookup through AutomaticEnv, and "0" counts as off.
  EXPECT_FALSE(s.GetBool("debug"));  // environment beats file
  ::setenv("TS_HOST_TEST", "env-host", 1);
  EXPECT_EQ(s.GetString("host"), "env-host");
  ::setenv("LOG_DESTINATION", "", 1);  // empty counts as unset
  // The file key log_destination supplies the value.
  EXPECT_EQ(s.GetString("LOG_DESTINATION"), "file");
  ASSERT_FALSE(hostFlag.Set("flag-host"));
  EXPECT_EQ(s.GetString("host"), "flag-host");  // flag beats all
  ASSERT_FALSE(debugFlag.Set("true"));
  // DEBUG is still "0" in the environment, but the changed flag takes precedence.
  EXPECT_TRUE(s.GetBool("DEBUG"));
  ::unsetenv("DEBUG");
  ::unsetenv("TS_HOST_TEST");
  ::unsetenv("LOG_DESTINATION");

  Settings defaults;
  std::string d;
  FlagSet fs2;
  Flag& f2 = fs2.String("user", 0, &d, "admin", "");
  defaults.BindFlag("user", &f2);
  // With no file, no environment variable and no changed flag, the flag default is returned.
  EXPECT_EQ(defaults.GetString("user"), "admin");
  // An unknown key resolves to empty text, which counts as off.
  EXPECT_FALSE(defaults.GetBool("nothing"));
}
