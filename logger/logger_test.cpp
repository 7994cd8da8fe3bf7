/*
 * Tests for the logger, each writing through a real file stream and reading the lines back.
 * FileLogger gives each test a fresh file and a root logger named "test". Parse and Str read one
 * JSON line so its keys and values can be checked. The tests cover the default line keys, levels,
 * the error rule, child and record entries, filtering before formatting, source info, the
 * parameters Create accepts, redaction, the stream role, converters, re-entry and thread ids.
 */
#include "logger/logger.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "core/time.hpp"
#include "logger/converter.hpp"

#include "core/json.hpp"
#include "logger/file_stream.hpp"
#include "logger/multi_stream.hpp"
#include "logger/nil_stream.hpp"
#include "logger/stdout_stream.hpp"
#include "logger/testing.hpp"

namespace tes::logger {
namespace {

using testing::Keys;
using testing::Lines;
using testing::ReadFile;

// A logger writing unbuffered lines to a fresh file.
struct FileLogger {
  testing::TempDir dir;
  // Must stay declared after dir: members are initialised in declaration order, and the path is
  // built from the directory.
  std::string path = dir / "log.json";
  std::shared_ptr<FileStream> stream;
  LoggerPtr log;

  explicit FileLogger(Level filter = Level::TRACE, bool sourceInfo = false) {
    StreamSettings s;
    // Unbuffered, so each line is in the file as soon as the call returns and the tests can read
    // it without a Flush.
    s.Unbuffered = true;
    s.FilterLevel = filter;
    s.SourceInfo = sourceInfo;
    stream = std::make_shared<FileStream>(path, s);
    log = Create("test", stream);
  }
  std::vector<std::string> lines() const { return Lines(ReadFile(path)); }
  // The only line, parsed.
  std::string line() const {
    // Returns the last line, or "" when the file is empty, so a test that logs several times reads
    // its most recent call.
    auto l = lines();
    return l.empty() ? "" : l.back();
  }
};

core::JsonDoc Parse(const std::string& line) {
  core::JsonDoc doc;
  // Parse returns a falsy value on success; a bad line fails the test and shows the line, but the
  // document is still returned so later checks run.
  EXPECT_FALSE(doc.Parse(line)) << line;
  return doc;
}

std::string Str(const core::JsonDoc& doc, std::string_view key) {
  auto v = doc.Root().FindExact(key);
  // Strings come back unquoted and any other value as its raw JSON text, so a level compares as
  // "30" and a missing key as "<absent>".
  return v ? std::string(v->IsString() ? v->Str() : std::string(v->Raw())) : std::string("<absent>");
}

TEST(Logger, DefaultLineKeysInOrder) {
  FileLogger f;
  f.log->Infof("hello %s", "world");
  std::vector<std::string> want = {"hostname", "level", "msg", "name", "pid", "scope", "tid", "time", "topic", "v"};
  EXPECT_EQ(Keys(f.line()), want);
  auto doc = Parse(f.line());
  EXPECT_EQ(Str(doc, "msg"), "hello world");
  EXPECT_EQ(Str(doc, "level"), "30");
  EXPECT_EQ(Str(doc, "name"), "test");
  EXPECT_EQ(Str(doc, "topic"), "main");
  EXPECT_EQ(Str(doc, "scope"), "main");
  EXPECT_EQ(Str(doc, "v"), "0");
  EXPECT_EQ(Str(doc, "pid"), std::to_string(::getpid()));
  // RFC 3339, UTC, whole seconds.
  std::string t = Str(doc, "time");
  // An RFC 3339 UTC time with whole seconds, such as 2020-01-02T03:04:05Z, is 10 date characters,
  // "T", 8 time characters and "Z": 20 in all.
  ASSERT_EQ(t.size(), 20u) << t;
  EXPECT_EQ(t.back(), 'Z');
}

TEST(Logger, LevelsOfTheCalls) {
  FileLogger f;
  f.log->Tracef("t");
  f.log->Debugf("d");
  f.log->Infof("i");
  f.log->Warnf("w");
  f.log->Errorf("e");
  f.log->Fatalf("f");
  auto lines = f.lines();
  ASSERT_EQ(lines.size(), 6u);
  // Levels go up by 10 from TRACE (10) to FATAL (60). The TRACE filter lets all six through.
  const char* want[] = {"10", "20", "30", "40", "50", "60"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(Str(Parse(lines[i]), "level"), want[i]);
}

TEST(Logger, FatalfOnlyLogs) {
  FileLogger f;
  f.log->Fatalf("the end %d", 1);
  // Still running: Fatalf leaves ending the process to its caller.
  EXPECT_EQ(Str(Parse(f.line()), "msg"), "the end 1");
}

TEST(Logger, FatalfLeavesTheProcessRunning) {
  // In a child process: Fatalf returns, and the process ends with the status its own code
  // chooses afterwards.
  FileLogger f;
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The stream is unbuffered, so this line reaches the file before _exit. _exit does no flushing
    // and does not return into the test framework. Exit status 42 shows that Fatalf returned.
    f.log->Fatalf("fatal in child");
    ::_exit(42);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  auto doc = Parse(f.line());
  EXPECT_EQ(Str(doc, "msg"), "fatal in child");
  EXPECT_EQ(Str(doc, "level"), "60");
}

TEST(Logger, ChildEntriesAndPrecedence) {
  FileLogger f;
  auto child = f.log->Child("storage", "upload", "bucket", "b1", "size", 42, "name", "child-name");
  child->Infof("x");
  auto doc = Parse(f.line());
  EXPECT_EQ(Str(doc, "topic"), "storage");
  EXPECT_EQ(Str(doc, "scope"), "upload");
  EXPECT_EQ(Str(doc, "bucket"), "b1");
  EXPECT_EQ(Str(doc, "size"), "42");
  // The child's own "name" wins over the root's "test", because the nearest logger's entries come
  // first.
  EXPECT_EQ(Str(doc, "name"), "child-name");
  EXPECT_EQ(child->GetTopic(), "storage");
  EXPECT_EQ(child->GetScope(), "upload");
  EXPECT_EQ(child->GetRecord("bucket").AsString(), "b1");
  EXPECT_EQ(child->GetRecord("name").AsString(), "child-name");
  EXPECT_EQ(f.log->GetRecord("name").AsString(), "test");
  EXPECT_TRUE(child->GetRecord("nothing").IsNil());

  auto grand = child->Record("bucket", "b2");
  grand->Infof("y");
  // The grandchild's own "bucket" wins over the child's b1. Its topic comes from the child through
  // the chain.
  EXPECT_EQ(Str(Parse(f.line()), "bucket"), "b2");
  EXPECT_EQ(grand->GetTopic(), "storage");
}

TEST(Logger, ChildParamsAndNullTopic) {
  FileLogger f;
  // Keys "topic"/"scope" among the params do not override the first two arguments; a
  // value without a key is ignored; a null value clears the pending key.
  auto child = f.log->Child("t", nullptr, "topic", "other", 7, "k", nullptr, "k2", 2.5, "dangling");
  EXPECT_EQ(child->GetTopic(), "t");
  EXPECT_EQ(child->GetScope(), "main");
  EXPECT_TRUE(child->GetRecord("k").IsNil());
  EXPECT_EQ(child->GetRecord("k2").AsDouble(), 2.5);
  EXPECT_TRUE(child->GetRecord("dangling").IsNil());

  // A null topic takes this logger's own value (the root's is "main").
  auto again = f.log->Topic(nullptr);
  EXPECT_EQ(again->GetTopic(), "main");
  // Both null, so the grandchild copies the child's own topic "t" and scope "main", which the
  // child took from the root.
  auto grandchild = child->Child(nullptr, nullptr);
  EXPECT_EQ(grandchild->GetTopic(), "t");
  EXPECT_EQ(grandchild->GetScope(), "main");
  EXPECT_EQ(f.log->Scope("s")->GetScope(), "s");
}

TEST(Logger, Records) {
  FileLogger f;
  // No arguments returns the very same pointer. Any argument, even a lone key, makes a new child.
  EXPECT_EQ(f.log->Records(), f.log);
  auto one = f.log->Records("a");
  EXPECT_NE(one, f.log);
  EXPECT_TRUE(one->GetRecord("a").IsNil());
  // In pairs: a=1 is kept; "" is an empty key, so 2 is dropped; b's null adds nothing; 3 is not
  // text, so it is no key and 4 is dropped; the repeated a keeps 1; c="x" is kept; "trailing" has
  // no value.
  auto pairs = f.log->Records("a", 1, "", 2, "b", nullptr, 3, 4, "a", 5, "c", "x", "trailing");
  EXPECT_EQ(pairs->GetRecord("a").AsInt(), 1);
  EXPECT_TRUE(pairs->GetRecord("b").IsNil());
  EXPECT_EQ(pairs->GetRecord("c").AsString(), "x");
  EXPECT_TRUE(pairs->GetRecord("trailing").IsNil());
  EXPECT_EQ(f.log->Recordf("k", "%d-%s", 3, "x")->GetRecord("k").AsString(), "3-x");
  EXPECT_TRUE(f.log->Record("nothing", nullptr)->GetRecord("nothing").IsNil());
}

TEST(Logger, ErrorfErrRule) {
  FileLogger f;
  // A null last argument is dropped before formatting, so "%s" consumes only "x" and no "err"
  // entry appears.
  f.log->Errorf("failed %s", "x", nullptr);
  auto doc = Parse(f.line());
  EXPECT_EQ(Str(doc, "msg"), "failed x");
  EXPECT_EQ(Str(doc, "err"), "<absent>");

  f.log->Errorf("failed %s", "x", core::Err());
  EXPECT_EQ(Str(Parse(f.line()), "msg"), "failed x");

  core::Err err = core::PlainError("disk on fire");
  f.log->Errorf("failed %s", "x", err);
  doc = Parse(f.line());
  EXPECT_EQ(Str(doc, "msg"), "failed x, Error: disk on fire");
  EXPECT_EQ(Str(doc, "err"), "disk on fire");

  f.log->Fatalf("fatal", err);
  doc = Parse(f.line());
  EXPECT_EQ(Str(doc, "msg"), "fatal, Error: disk on fire");
  EXPECT_EQ(Str(doc, "level"), "60");

  // Other calls do not treat a last error specially.
  f.log->Warnf("warn %v", err);
  doc = Parse(f.line());
  EXPECT_EQ(Str(doc, "msg"), "warn disk on fire");
  EXPECT_EQ(Str(doc, "err"), "<absent>");

  f.log->Errorf("plain");
  EXPECT_EQ(Str(Parse(f.line()), "msg"), "plain");
}

TEST(Logger, FilterTestedBeforeFormatting) {
  struct Counting {
    mutable int* calls;
    void Format(std::string& out, const core::FmtSpec&) const {
      ++*calls;
      out += "c";
    }
  };
  int calls = 0;
  FileLogger f(Level::INFO);
  // Counting records each Format call. DEBUG is below the INFO filter, so the argument is never
  // formatted.
  f.log->Debugf("%v", Counting{&calls});
  EXPECT_EQ(calls, 0);
  f.log->Infof("%v", Counting{&calls});
  EXPECT_EQ(calls, 1);

  auto nil = Create("nil", std::make_shared<NilStream>());
  // calls stays 1: a nil stream's filter refuses even FATAL, and so does a multi-stream made of
  // nil streams.
  nil->Fatalf("%v", Counting{&calls});
  EXPECT_EQ(calls, 1);
  auto nils = CreateWithStream("nils", std::make_shared<NilStream>(), std::make_shared<NilStream>());
  nils->Errorf("%v", Counting{&calls});
  EXPECT_EQ(calls, 1);
}

TEST(Logger, SourceInfo) {
  FileLogger f(Level::TRACE, true);
  f.log->Infof("here");
  // Must stay directly below the Infof call, whose line the compiler records through LogFormat's
  // defaults.
  int line = __LINE__ - 1;
  auto doc = Parse(f.line());
  EXPECT_EQ(Str(doc, "file"), "logger_test.cpp");
  EXPECT_EQ(Str(doc, "line"), std::to_string(line));
  EXPECT_EQ(Str(doc, "package"), "logger");
  // The function gtest runs for the test. The file is reported by base name and the package by its
  // directory.
  EXPECT_EQ(Str(doc, "func"), "TestBody");
  std::vector<std::string> want = {"file", "func", "hostname", "level", "line", "msg", "name",
                                   "package", "pid", "scope", "tid", "time", "topic", "v"};
  EXPECT_EQ(Keys(f.line()), want);
}

TEST(Logger, CreateRecognisesParameters) {
  testing::TempDir dir;
  auto existing = Create("first", std::make_shared<NilStream>());
  // An existing logger is returned as it is and the other parameters are ignored. A null LoggerPtr
  // before it is skipped, because Add keeps only a non-null first logger.
  EXPECT_EQ(Create("second", existing, "x.log"), existing);
  EXPECT_EQ(Create("second", LoggerPtr(), existing), existing);

  Record extra;
  extra.Set("topic", "nope").Set("app", "tes");
  auto redactor = Redactor::New("secret[0-9]+").value();
  // The text is one destination: the comma does not split it, so a single file named "a.log,b.log"
  // is written. The 3.5 and the null logger are ignored. The extra record's "topic" is dropped
  // because the root already has one, while "app" is added.
  auto log = Create("made", dir / "a.log,b.log", Level::WARN, extra, redactor, 3.5, LoggerPtr());
  EXPECT_EQ(log->GetTopic(), "main");
  EXPECT_EQ(log->GetRecord("app").AsString(), "tes");
  EXPECT_EQ(log->String(), "Logger(Stream to " + (dir / "a.log,b.log") + ", Filter: WARN)");
  log->Infof("dropped");
  log->Warnf("secret123 kept out");
  // Needed here because this stream was created without Unbuffered. The INFO line never reaches it
  // under the WARN filter.
  log->Flush();
  auto lines = Lines(ReadFile(dir / "a.log,b.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Str(Parse(lines[0]), "msg"), "REDACTED kept out");
}

TEST(Logger, SeveralRedactorsAllApplyInOrder) {
  FileLogger f;
  auto a = Redactor::New("password=\\S+").value();
  auto b = Redactor::New("token [a-z]+").value();
  auto log = f.log->Child(nullptr, nullptr, a, b);
  log->Infof("password=hunter2 and token abc");
  // Both redactors run on the same message, each replacing its own matches with "REDACTED".
  EXPECT_EQ(Str(Parse(f.line()), "msg"), "REDACTED and REDACTED");
  // A child keeps its parent's redactors.
  log->Child("x", "y")->Infof("token zzz");
  EXPECT_EQ(Str(Parse(f.line()), "msg"), "REDACTED");
}

TEST(Logger, StreamRoleReachesRoot) {
  FileLogger f(Level::INFO);
  auto child = f.log->Child("a", "b");
  // Filter calls on a child pass up to the root's FileStream. FilterLess then lowers ERROR to
  // WARN, and FilterMore raises it back.
  child->SetFilterLevel(Level::ERROR);
  EXPECT_EQ(f.stream->GetFilterLevel(), Level::ERROR);
  EXPECT_FALSE(f.log->ShouldWrite(Level::WARN, "", ""));
  child->FilterLess();
  EXPECT_EQ(f.stream->GetFilterLevel(), Level::WARN);
  child->FilterMore();
  EXPECT_EQ(f.stream->GetFilterLevel(), Level::ERROR);
  // No change, because a filter level is already set.
  child->SetFilterLevelIfUnset(Level::TRACE);
  EXPECT_EQ(f.stream->GetFilterLevel(), Level::ERROR);
  child->SetFilterLevelForTopic(Level::DEBUG, "a");
  EXPECT_TRUE(child->Enabled(Level::DEBUG));
  // The DEBUG level applies only to topic "a". The root's topic is "main", so it stays at ERROR.
  EXPECT_FALSE(f.log->Enabled(Level::DEBUG));
  child->SetFilterLevelForTopicAndScope(Level::FATAL, "a", "b");
  EXPECT_FALSE(child->Enabled(Level::ERROR));
  // Nested, because the child's stream is the root logger, whose stream is the file.
  EXPECT_EQ(core::Sprintf("%s", *child), "Logger(Logger(Unbuffered Stream to " + f.path + ", Filter: ERROR))");
}

TEST(Logger, WriteMergesOwnRecord) {
  FileLogger f;
  auto child = f.log->Records("k", "child");
  Record r;
  r.Set("msg", "direct").Set("k", "mine");
  // Write returns a falsy error on success. The record's own "k" is kept, and only missing keys
  // such as "name" are filled from the chain.
  EXPECT_FALSE(child->Write(r));
  auto doc = Parse(f.line());
  EXPECT_EQ(Str(doc, "msg"), "direct");
  EXPECT_EQ(Str(doc, "k"), "mine");
  EXPECT_EQ(Str(doc, "name"), "test");
}

TEST(Logger, LoggerAsStreamOfAnother) {
  FileLogger f;
  auto inner = f.log->Records("inner", 1);
  // A logger can act as another logger's stream. The outer record's "name" wins over the inner
  // chain's "test", and the inner entries are still added.
  auto outer = CreateWithStream("outer", inner);
  outer->Infof("via");
  auto doc = Parse(f.line());
  EXPECT_EQ(Str(doc, "name"), "outer");
  EXPECT_EQ(Str(doc, "inner"), "1");
  EXPECT_EQ(outer->GetRecord("inner").AsInt(), 1);
}

// A converter that gives the Bunyan form through the generic (copying) path.
class CopyingBunyan final : public Converter {
 public:
  Record Convert(const Record& r) const override { return BunyanConverter().Convert(r); }
};

TEST(Logger, FastAndGenericLinesAreTheSame) {
  testing::TempDir dir;
  StreamSettings fast, generic;
  fast.Unbuffered = generic.Unbuffered = true;
  fast.FilterLevel = generic.FilterLevel = Level::TRACE;
  fast.Converter = std::make_shared<BunyanConverter>();
  generic.Converter = std::make_shared<CopyingBunyan>();
  auto log = CreateWithStream("same", std::make_shared<FileStream>(dir / "fast", fast),
                              std::make_shared<FileStream>(dir / "generic", generic));
  Record nested;
  nested.Set("inner", "<x>");
  // The inputs cover the escaping paths: quotes, &, <, non-ASCII text, a nested record, a bool, a
  // time, a replaced name and an error.
  auto child = log->Child("topic \"q\"", "scope", "a", 1, "zz", 2.5, "nested", nested, "name", "override")
                   ->Records("b", true, "when", core::Time::Date(2020, 1, 2, 3, 4, 5, 6));
  child->Errorf("failed %s & <%d> caf\u00e9", "x", 3, core::PlainError("boom \"q\""));
  child->Infof("plain");
  log->Warnf("root");
  std::string a = ReadFile(dir / "fast");
  // Both streams receive the same three lines, from Errorf, Infof and the root's Warnf, so the
  // files must match byte for byte.
  EXPECT_EQ(a, ReadFile(dir / "generic"));
  EXPECT_EQ(Lines(a).size(), 3u);
}

TEST(Logger, ArgumentsThatLogWhileFormatted) {
  FileLogger f;
  struct Noisy {
    const Logger* log;
    void Format(std::string& out, const core::FmtSpec&) const {
      log->Infof("inner %s", "call");
      out += "outer-value";
    }
  };
  // The outer call formats its message before writing, so the line logged from inside Format lands
  // first.
  f.log->Infof("outer %v!", Noisy{f.log.get()});
  auto lines = f.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Str(Parse(lines[0]), "msg"), "inner call");
  EXPECT_EQ(Str(Parse(lines[1]), "msg"), "outer outer-value!");
}

TEST(Logger, ThreadIDIsTheWritingThread) {
  FileLogger f;
  int64_t other = 0;
  std::thread t([&] {
    // Written inside the thread and read only after join, which orders the two accesses.
    other = static_cast<int64_t>(::syscall(SYS_gettid));
    f.log->Infof("from a thread");
  });
  t.join();
  f.log->Infof("from the test");
  auto lines = f.lines();
  ASSERT_EQ(lines.size(), 2u);
  // tid is the id of the thread that made the call, not of the thread that created the logger.
  EXPECT_EQ(Str(Parse(lines[0]), "tid"), std::to_string(other));
  EXPECT_EQ(Str(Parse(lines[1]), "tid"), std::to_string(::syscall(SYS_gettid)));
  EXPECT_NE(other, ::syscall(SYS_gettid));
}

}  // namespace
}  // namespace tes::logger
