/*
 * Checks which streams are built from the LOG_DESTINATION, DEBUG and LOG_SOURCEINFO variables and
 * from destinations given in code, and which filter level a created logger ends up with. Describe
 * reduces a stream to a short text, recursing into multi-streams, so each expectation compares one
 * string. The table cases set their variables through scoped objects that live for one loop
 * iteration.
 */
#include <gtest/gtest.h>

#include "logger/converter.hpp"
#include "logger/file_stream.hpp"
#include "logger/logger.hpp"
#include "logger/multi_stream.hpp"
#include "logger/nil_stream.hpp"
#include "logger/stderr_stream.hpp"
#include "logger/stdout_stream.hpp"
#include "logger/testing.hpp"

namespace tes::logger {
namespace {

// A short description of a stream: its kind and settings.
std::string Describe(const std::shared_ptr<Streamer>& s) {
  // Multi-streams are checked first, and their parts are described in order, joined by "; ".
  if (auto m = std::dynamic_pointer_cast<MultiStream>(s)) {
    std::string out = "multi[";
    for (size_t i = 0; i < m->Streams().size(); ++i) out += (i ? "; " : "") + Describe(m->Streams()[i]);
    return out + "]";
  }
  if (std::dynamic_pointer_cast<NilStream>(s)) return "nil";
  if (auto e = std::dynamic_pointer_cast<StderrStream>(s)) return e->ShouldLogSourceInfo() ? "stderr+src" : "stderr";
  std::string out;
  std::shared_ptr<TextStream> t;
  if (auto o = std::dynamic_pointer_cast<StdoutStream>(s)) {
    out = "stdout";
    t = o;
  } else if (auto f = std::dynamic_pointer_cast<FileStream>(s)) {
    out = "file(" + f->Path() + ")";
    t = f;
  } else {
    // Any other stream kind reads "?", so an unexpected kind shows up in the compared text.
    return "?";
  }
  // Settings are appended in a fixed order (unbuffered, then src, then google) to match the
  // expected texts.
  if (t->IsUnbuffered()) out += " unbuffered";
  if (t->ShouldLogSourceInfo()) out += " src";
  if (dynamic_cast<const StackDriverConverter*>(t->GetConverter().get())) out += " google";
  return out;
}

TEST(Destination, FromEnvironment) {
  struct Case {
    const char* destination;
    const char* debug;
    const char* sourceInfo;
    std::string want;
  } cases[] = {
      {nullptr, nullptr, nullptr, "stdout"},
      {"", nullptr, nullptr, "stdout"},
      {nullptr, "true", nullptr, "stdout unbuffered src"},
      {nullptr, nullptr, "yes", "stdout src"},
      {"  STDOUT ", nullptr, nullptr, "stdout"},
      {"stdout,errors.log", nullptr, nullptr, "multi[stdout; file(errors.log)]"},
      {"stdout,", nullptr, nullptr, "multi[stdout; stdout]"},
      {"stdout, errors.log", nullptr, nullptr, "multi[stdout; file( errors.log)]"},
      {"FILE://x.log", nullptr, nullptr, "file(FILE://x.log)"},
      {"file://x.log", "1", nullptr, "file(x.log) unbuffered"},
      {"x.log", "1", nullptr, "file(x.log) unbuffered src"},
      {"stderr", "1", nullptr, "stderr"},
      {"GCP", nullptr, nullptr, "stdout unbuffered google"},
      {"google,googlecloud", nullptr, "on", "multi[stdout unbuffered src google; stdout unbuffered src google]"},
      {"nil", nullptr, nullptr, "nil"},
      {"Null,void,nether,BLACKHOLE", nullptr, nullptr, "multi[nil; nil; nil; nil]"},
  };
  // The three ScopedEnv objects live for one iteration, so each case starts from its own
  // variables.
  for (const auto& c : cases) {
    testing::ScopedEnv d("LOG_DESTINATION", c.destination);
    testing::ScopedEnv g("DEBUG", c.debug);
    testing::ScopedEnv s("LOG_SOURCEINFO", c.sourceInfo);
    EXPECT_EQ(Describe(CreateStreamWithDestination()), c.want) << (c.destination ? c.destination : "-");
  }
}

TEST(Destination, GivenDestinationsAreNeverSplit) {
  // A destination given in code is never split at commas, unlike LOG_DESTINATION.
  EXPECT_EQ(Describe(CreateStreamWithDestination("a.log,b.log")), "file(a.log,b.log)");
  EXPECT_EQ(Describe(CreateStreamWithDestination("stdout", " Nil ")), "multi[stdout; nil]");
  EXPECT_EQ(Describe(CreateStreamWithDestination("")), "stdout");
  testing::TempDir dir;
  auto log = Create("tes-cli", dir / "a.log,b.log");
  log->Infof("one file");
  log->Flush();
  EXPECT_EQ(testing::Lines(testing::ReadFile(dir / "a.log,b.log")).size(), 1u);
  // The comma stays part of the file name, so no a.log is created.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.log"));
}

TEST(Destination, StdoutWithTrailingCommaWritesTwice) {
  testing::ScopedEnv d("LOG_DESTINATION", "stdout,");
  // DEBUG makes both stdout streams unbuffered, so both lines are written by Infof while the
  // capture is open.
  testing::ScopedEnv g("DEBUG", "1");
  auto log = Create("twice");
  testing::CaptureFd capture(1);
  log->Infof("echo");
  EXPECT_EQ(testing::Lines(capture.Finish()).size(), 2u);
}

TEST(Destination, CreateUsesEnvironmentLevel) {
  testing::ScopedEnv l("LOG_LEVEL", "error");
  testing::TempDir dir;
  auto log = Create("lvl", dir / "x.log");
  // LOG_LEVEL=error lets ERROR through and holds WARN back.
  EXPECT_FALSE(log->Enabled(Level::WARN));
  EXPECT_TRUE(log->Enabled(Level::ERROR));
  // A level parameter wins over the environment.
  auto lower = Create("lvl", dir / "y.log", Level::DEBUG);
  EXPECT_TRUE(lower->Enabled(Level::DEBUG));
  // A stream that has its own level keeps it.
  StreamSettings s;
  s.FilterLevel = Level::TRACE;
  auto own = Create("lvl", std::make_shared<StdoutStream>(s), Level::WARN);
  EXPECT_TRUE(own->Enabled(Level::TRACE));
  // The filter shown is the stream's own TRACE, not the WARN that was passed.
  EXPECT_EQ(own->String(), "Logger(Stream to stdout, Filter: TRACE)");
}

TEST(Destination, NullLoggerReferenceMakesANewRoot) {
  testing::ScopedEnv d("LOG_DESTINATION", "nil");
  // With no logger and no stream, the stream comes from LOG_DESTINATION, which here is the nil
  // stream.
  auto log = Create("fresh", LoggerPtr(), nullptr);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->GetRecord("name").AsString(), "fresh");
  EXPECT_EQ(log->String(), "Logger(Stream to nil)");
}

}  // namespace
}  // namespace tes::logger
