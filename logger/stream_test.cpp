/*
 * Exercises the stream layer: filter levels by topic and scope, text descriptions, lazy file
 * opening, buffering and its flush triggers, settings read from the environment at the first
 * write, and failure reporting by streams, multi-streams and loggers. It also checks that lines
 * stay whole under many threads. Streams are driven through Write with records built by Line.
 * Files are read back and split into lines to count what reached them.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/json.hpp"
#include "errors/error.hpp"
#include "errors/sentinels.hpp"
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

using testing::Lines;
using testing::ReadFile;

// A minimal line with a level, which filtering and flushing look at, a message and the current
// time.
Record Line(Level level, std::string msg) {
  Record r;
  r.Set("level", level).Set("msg", std::move(msg)).Set("time", core::Time::Now());
  return r;
}

// Settings with only a filter level and the buffering choice; everything else keeps its default.
StreamSettings Settings(Level filter, bool unbuffered = false) {
  StreamSettings s;
  s.FilterLevel = filter;
  s.Unbuffered = unbuffered;
  return s;
}

TEST(TopicScopeLevels, SetAndGet) {
  TopicScopeLevels t;
  // With nothing set, Get gives no level at all rather than a default, which leaves the fallback
  // to the stream-wide level.
  EXPECT_FALSE(t.Get("storage", "").has_value());
  t.Set("storage", "", Level::DEBUG);
  t.Set("storage", "upload", Level::ERROR);
  EXPECT_EQ(t.Get("storage", ""), Level::DEBUG);
  // A scope without its own entry falls back to its topic's entry.
  EXPECT_EQ(t.Get("storage", "download"), Level::DEBUG);
  EXPECT_EQ(t.Get("storage", "upload"), Level::ERROR);
  // Scope entries are only found beneath their topic: an empty topic or another topic finds
  // nothing.
  EXPECT_FALSE(t.Get("", "upload").has_value());
  EXPECT_FALSE(t.Get("db", "upload").has_value());
  // Setting the topic again replaces only the topic entry; the scope entry stays, keyed by topic
  // and scope joined with '|'.
  t.Set("storage", "", Level::WARN);
  EXPECT_EQ(t.Get("storage", "x"), Level::WARN);
  EXPECT_EQ(t.entries().count("storage|upload"), 1u);
}

TEST(Stream, FilterPrecedence) {
  StdoutStream s(Settings(Level::INFO));
  s.SetFilterLevelForTopic(Level::DEBUG, "storage");
  struct Case {
    Level level;
    const char* topic;
    const char* scope;
    bool want;
  } before[] = {
      {Level::DEBUG, "storage", "", true},        {Level::DEBUG, "storage", "upload", true},
      {Level::TRACE, "storage", "upload", false}, {Level::DEBUG, "db", "", false},
      {Level::DEBUG, "", "", false},              {Level::INFO, "", "storage", true},
  };
  // A topic entry overrides the stream level: storage lets DEBUG through, while db and the empty
  // topic fall back to INFO. A scope named like a topic has no effect without that topic.
  for (const auto& c : before) EXPECT_EQ(s.ShouldWrite(c.level, c.topic, c.scope), c.want) << c.topic << c.scope;
  // From here storage/upload needs ERROR while other storage scopes keep DEBUG, and other topics
  // with a scope named upload are unaffected.
  s.SetFilterLevelForTopicAndScope(Level::ERROR, "storage", "upload");
  Case after[] = {
      {Level::WARN, "storage", "upload", false},  {Level::ERROR, "storage", "upload", true},
      {Level::DEBUG, "storage", "download", true}, {Level::DEBUG, "storage", "", true},
      {Level::INFO, "other", "upload", true},
  };
  for (const auto& c : after) EXPECT_EQ(s.ShouldWrite(c.level, c.topic, c.scope), c.want) << c.topic << c.scope;
  // A topic entry may also be stricter than the stream-wide level.
  s.SetFilterLevelForTopic(Level::FATAL, "noisy");
  EXPECT_FALSE(s.ShouldWrite(Level::ERROR, "noisy", ""));
  // Changing the stream-wide level keeps the topic entries.
  s.SetFilterLevel(Level::TRACE);
  EXPECT_TRUE(s.ShouldWrite(Level::TRACE, "db", ""));
  EXPECT_FALSE(s.ShouldWrite(Level::ERROR, "noisy", "x"));
  // Scope given with an empty topic: stored under the topic alone.
  s.SetFilterLevelForTopicAndScope(Level::NEVER, "quiet", "");
  // NEVER as a filter blocks even FATAL in every scope of the topic.
  EXPECT_FALSE(s.ShouldWrite(Level::FATAL, "quiet", "any"));
}

TEST(Stream, FilterMoreAndLess) {
  StdoutStream s(Settings(Level::FATAL));
  // FilterMore moves FATAL one step up to ALWAYS, numbered 70, so FATAL itself is then filtered
  // out.
  s.FilterMore();
  EXPECT_EQ(s.GetFilterLevel().value(), 70);
  EXPECT_EQ(s.GetFilterLevel().String(), "ALWAYS");
  EXPECT_FALSE(s.ShouldWrite(Level::FATAL, "", ""));
  EXPECT_TRUE(s.ShouldWrite(Level::ALWAYS, "", ""));

  StdoutStream t(Settings(Level::TRACE));
  // FilterLess moves TRACE one step down to UNSET, which lets even level 2 through but still not
  // NEVER.
  t.FilterLess();
  EXPECT_EQ(t.GetFilterLevel(), Level::UNSET);
  EXPECT_TRUE(t.ShouldWrite(Level(2), "", ""));
  EXPECT_FALSE(t.ShouldWrite(Level::NEVER, "", ""));

  StdoutStream u(Settings(Level::WARN));
  // The level is only applied when none was given, so the WARN from the settings stays, while a
  // default-made stream takes DEBUG.
  u.SetFilterLevelIfUnset(Level::DEBUG);
  EXPECT_EQ(u.GetFilterLevel(), Level::WARN);
  StdoutStream v;
  v.SetFilterLevelIfUnset(Level::DEBUG);
  EXPECT_EQ(v.GetFilterLevel(), Level::DEBUG);
}

TEST(Stream, TextForms) {
  StreamSettings unbuffered;
  unbuffered.Unbuffered = true;
  StdoutStream out(unbuffered);
  // "Unbuffered " goes before the description, and the filter goes after it only once a level is
  // set; StderrStream shows neither, and NilStream and MultiStream have fixed texts.
  EXPECT_EQ(out.String(), "Unbuffered Stream to stdout");
  out.SetFilterLevel(Level::TRACE);
  EXPECT_EQ(out.String(), "Unbuffered Stream to stdout, Filter: TRACE");
  EXPECT_EQ(StdoutStream().String(), "Stream to stdout");
  EXPECT_EQ(FileStream("tes-cli.log", Settings(Level::INFO)).String(), "Stream to tes-cli.log, Filter: INFO");
  EXPECT_EQ(FileStream("x.log", Settings(Level::UNSET, true)).String(), "Unbuffered Stream to x.log");
  EXPECT_EQ(StderrStream(Settings(Level::INFO)).String(), "Stream to stderr");
  EXPECT_EQ(NilStream().String(), "Stream to nil");
  EXPECT_EQ(MultiStream().String(), "MultiStream");
  auto log = Create("tes-cli", std::make_shared<FileStream>("tes-cli.log", Settings(Level::INFO)));
  // A logger prints as Logger(...) around its stream's description.
  EXPECT_EQ(core::Sprintf("Log Destination: %s", *log), "Log Destination: Logger(Stream to tes-cli.log, Filter: INFO)");
}

TEST(Stream, OpensLazilyWithPermissions) {
  testing::TempDir dir;
  std::string path = dir / "a/b/c/log.json";
  // With the umask cleared, the modes checked below are exactly the ones the stream asks for, not
  // reduced by the process mask.
  mode_t old = ::umask(0);
  {
    FileStream s(path, Settings(Level::INFO, true));
    // Making the stream touches nothing on disk; folders and file appear only at the first write.
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    ASSERT_FALSE(s.Write(Line(Level::INFO, "one")));
  }
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a/b").c_str(), &st), 0);
  // Missing folders are made with mode 0777 and the file with mode 0644.
  EXPECT_EQ(st.st_mode & 0777, 0777u);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Appended, never truncated.
  {
    FileStream s(path, Settings(Level::INFO, true));
    ASSERT_FALSE(s.Write(Line(Level::INFO, "two")));
  }
  // The second stream appends after the first stream's line, so both lines remain.
  EXPECT_EQ(Lines(ReadFile(path)).size(), 2u);
}

TEST(Stream, BufferingAndFlushTriggers) {
  testing::TempDir dir;
  std::string path = dir / "log.json";
  FileStream s(path, Settings(Level::TRACE));
  // A buffered stream keeps a WARN line in memory, so the file is still empty.
  ASSERT_FALSE(s.Write(Line(Level::WARN, "stays in the buffer")));
  EXPECT_EQ(ReadFile(path), "");
  // An ERROR line flushes the buffer, and the WARN line before it goes out too.
  ASSERT_FALSE(s.Write(Line(Level::ERROR, "flushes both")));
  EXPECT_EQ(Lines(ReadFile(path)).size(), 2u);

  // INFO stays buffered until Flush is called.
  ASSERT_FALSE(s.Write(Line(Level::INFO, "three")));
  EXPECT_EQ(Lines(ReadFile(path)).size(), 2u);
  s.Flush();
  EXPECT_EQ(Lines(ReadFile(path)).size(), 3u);

  // A full buffer is written out in whole 4096-byte pieces; the rest stays buffered.
  const size_t written = ReadFile(path).size();
  int lines = 0;
  // Writes 100-character lines until the file grows, which happens when the buffer fills; the
  // limit of 100 lines makes a stream that never writes fail the test rather than loop forever.
  while (ReadFile(path).size() == written) {
    ASSERT_FALSE(s.Write(Line(Level::INFO, std::string(100, 'x'))));
    ++lines;
    ASSERT_LT(lines, 100);
  }
  std::string text = ReadFile(path);
  // The growth is one buffer's worth rather than a whole number of lines, so the file can end
  // inside a line until the next flush.
  EXPECT_EQ(text.size() - written, kStreamBufferSize);
  s.Flush();
  // After Flush every line is whole: the three earlier lines plus each long line, and the file
  // ends with a newline.
  EXPECT_EQ(Lines(ReadFile(path)).size(), static_cast<size_t>(3 + lines));
  EXPECT_EQ(ReadFile(path).back(), '\n');

  // FATAL flushes at once, like ERROR.
  ASSERT_FALSE(s.Write(Line(Level::FATAL, "fatal flushes")));
  EXPECT_NE(ReadFile(path).find("fatal flushes"), std::string::npos);

  ASSERT_FALSE(s.Write(Line(Level::DEBUG, "closed out")));
  // Close writes out whatever is still buffered.
  s.Close();
  EXPECT_NE(ReadFile(path).find("closed out"), std::string::npos);
}

TEST(Stream, FlushFrequencyFromEnvironment) {
  struct Case {
    const char* value;
    core::Duration want;
  } cases[] = {{"10s", core::Duration::Seconds(10)},
               {"0s", core::Duration()},
               {"soon", core::Duration::Minutes(5)},
               {nullptr, core::Duration::Minutes(5)},
               {"PT1M", core::Duration::Minutes(1)}};
  // A duration like "10s" is used as given, "0s" gives zero, the ISO 8601 form "PT1M" is accepted
  // too, and unreadable or absent values give the five-minute default.
  for (const auto& c : cases) {
    testing::ScopedEnv e("LOG_FLUSHFREQUENCY", c.value);
    EXPECT_EQ(GetFlushFrequencyFromEnvironment(), c.want) << (c.value ? c.value : "-");
  }
}

TEST(Stream, FlushJobWritesPeriodically) {
  testing::TempDir dir;
  std::string path = dir / "log.json";
  // A 10ms frequency makes the background flush job run soon after the buffered write.
  testing::ScopedEnv e("LOG_FLUSHFREQUENCY", "10ms");
  FileStream s(path, Settings(Level::TRACE));
  ASSERT_FALSE(s.Write(Line(Level::INFO, "by the job")));
  // Waits for the job, however slow the machine; the test fails only if it never runs.
  for (int i = 0; i < 6000 && ReadFile(path).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Lines(ReadFile(path)).size(), 1u);
}

TEST(Stream, FilterAndConverterCompletedAtFirstWrite) {
  testing::TempDir dir;
  FileStream s(dir / "log.json", Settings(Level::UNSET, true));
  // The stream has no converter until its first write.
  EXPECT_EQ(s.GetConverter(), nullptr);
  {
    testing::ScopedEnv level("LOG_LEVEL", "warn");
    testing::ScopedEnv conv("LOG_CONVERTER", "aws");
    // Because the stream had neither a filter level nor a converter, the first write reads
    // LOG_LEVEL and LOG_CONVERTER; "aws" selects the CloudWatchConverter.
    ASSERT_FALSE(s.Write(Line(Level::INFO, "first")));
  }
  EXPECT_EQ(s.GetFilterLevel(), Level::WARN);
  EXPECT_NE(dynamic_cast<const CloudWatchConverter*>(s.GetConverter().get()), nullptr);
  // Read once: later changes of the environment do not matter.
  testing::ScopedEnv level("LOG_LEVEL", "trace");
  ASSERT_FALSE(s.Write(Line(Level::INFO, "second")));
  EXPECT_EQ(s.GetFilterLevel(), Level::WARN);
  auto lines = Lines(ReadFile(dir / "log.json"));
  ASSERT_EQ(lines.size(), 2u);
  // Both INFO lines are in the file, so Write itself does not apply the filter level; the
  // converter chosen here writes the level as its name.
  EXPECT_NE(lines[0].find(R"("level":"INFO")"), std::string::npos) << lines[0];
}

TEST(Stream, MissingDirectoryThatCannotBeCreated) {
  testing::TempDir dir;
  // A plain file where a folder is needed makes creating the directories fail.
  std::ofstream(dir / "plain") << "x";
  FileStream s(dir / "plain/sub/log.json", Settings(Level::INFO, true));
  // The failure is reported on every write, not only the first, as a RuntimeError whose message
  // mentions mkdir.
  for (int i = 0; i < 2; ++i) {
    core::Err err = s.Write(Line(Level::INFO, "lost"));
    ASSERT_TRUE(err);
    EXPECT_TRUE(errors::Is(err, errors::RuntimeError)) << err.Message();
    EXPECT_NE(err.Message().find("mkdir"), std::string::npos) << err.Message();
  }
}

TEST(Stream, UnopenableFileIsTriedAgain) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "log.json");  // a folder where the file should be
  FileStream s(dir / "log.json", Settings(Level::INFO, true));
  // Opening fails because the path is a folder.
  core::Err err = s.Write(Line(Level::INFO, "lost"));
  ASSERT_TRUE(err);
  EXPECT_TRUE(errors::Is(err, errors::RuntimeError));
  std::filesystem::remove(dir / "log.json");
  // Once the folder is gone the next write opens the file, so a failed open is tried again on
  // later writes.
  EXPECT_FALSE(s.Write(Line(Level::INFO, "kept")));
  EXPECT_EQ(Lines(ReadFile(dir / "log.json")).size(), 1u);
}

TEST(Stream, FullDisk) {
  // /dev/full can be opened, but every write to it fails as if the disk were full.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  FileStream unbuffered("/dev/full", Settings(Level::INFO, true));
  core::Err err = unbuffered.Write(Line(Level::INFO, "x"));
  ASSERT_TRUE(err);
  // An unbuffered write failure comes back as a JSONMarshalError, not a RuntimeError.
  EXPECT_TRUE(errors::Is(err, errors::JSONMarshalError)) << err.Message();
  FileStream buffered("/dev/full", Settings(Level::INFO));
  // The buffered write succeeds because nothing reaches the device yet; the ERROR line then
  // triggers a flush, and that flush's failure is returned by the write that caused it.
  EXPECT_FALSE(buffered.Write(Line(Level::INFO, "buffered")));
  err = buffered.Write(Line(Level::ERROR, "flush fails"));
  ASSERT_TRUE(err);
  EXPECT_TRUE(errors::Is(err, errors::JSONMarshalError));
  // The failed lines were dropped: the next flush has nothing to write.
  testing::CaptureFd capture(2);
  buffered.Flush();
  EXPECT_EQ(capture.Finish(), "");
}

TEST(Stream, ClosedStreamReportsEveryWrite) {
  testing::TempDir dir;
  FileStream s(dir / "log.json", Settings(Level::INFO));
  ASSERT_FALSE(s.Write(Line(Level::INFO, "before")));
  // Close flushes the buffered line before closing.
  s.Close();
  EXPECT_EQ(Lines(ReadFile(dir / "log.json")).size(), 1u);
  for (int i = 0; i < 2; ++i) {
    // Every write after Close fails with a JSONMarshalError, not just the first one.
    core::Err err = s.Write(Line(Level::INFO, "after"));
    ASSERT_TRUE(err);
    EXPECT_TRUE(errors::Is(err, errors::JSONMarshalError));
  }
  // Closing again and flushing a closed stream add no lines.
  s.Close();
  s.Flush();
  EXPECT_EQ(Lines(ReadFile(dir / "log.json")).size(), 1u);
}

TEST(Stream, LoggerReportsFailuresAndGoesOn) {
  testing::TempDir dir;
  std::ofstream(dir / "plain") << "x";
  auto good = std::make_shared<FileStream>(dir / "good.json", Settings(Level::INFO, true));
  auto bad = std::make_shared<FileStream>(dir / "plain/sub/log.json", Settings(Level::INFO, true));
  // The failing stream comes first, so this shows that the logger goes on to the next stream after
  // one fails.
  auto log = CreateWithStream("faults", bad, good);
  testing::CaptureFd capture(2);
  log->Infof("one");
  log->Infof("two");
  std::string err = capture.Finish();
  // Failures go to standard error with the "Logger error: " prefix, at least one per logging call,
  // while the good file still gets both lines.
  EXPECT_EQ(err.rfind("Logger error: ", 0), 0u) << err;
  EXPECT_EQ(Lines(err).size() >= 2, true);
  EXPECT_EQ(Lines(ReadFile(dir / "good.json")).size(), 2u);
}

TEST(Stream, MultiStreamWriteGathersFailures) {
  testing::TempDir dir;
  std::ofstream(dir / "plain") << "x";
  auto bad = std::make_shared<FileStream>(dir / "plain/a/log", Settings(Level::INFO, true));
  auto bad2 = std::make_shared<FileStream>(dir / "plain/b/log", Settings(Level::INFO, true));
  auto good = std::make_shared<FileStream>(dir / "good", Settings(Level::INFO, true));
  // The good stream sits between two failing ones, so MultiStream must try every member and not
  // stop at the first failure.
  MultiStream m({bad, good, bad2});
  core::Err err = m.Write(Line(Level::INFO, "x"));
  ASSERT_TRUE(err);
  // The failures are gathered into one error record without an ID, whose causes are the two member
  // errors.
  const errors::Error* rec = errors::AsRecord(err);
  ASSERT_NE(rec, nullptr);
  EXPECT_TRUE(rec->ID.empty());
  EXPECT_EQ(rec->Causes.size(), 2u);
  EXPECT_TRUE(errors::Is(rec->Causes[0], errors::RuntimeError));
  EXPECT_EQ(Lines(ReadFile(dir / "good")).size(), 1u);
  // A MultiStream whose members all succeed returns no error.
  EXPECT_FALSE(MultiStream({good}).Write(Line(Level::INFO, "y")));
}

TEST(Stream, MultiStreamDecidesByAnyMember) {
  auto quiet = std::make_shared<StdoutStream>(Settings(Level::ERROR));
  auto loud = std::make_shared<StdoutStream>(Settings(Level::TRACE));
  MultiStream m({quiet, std::make_shared<NilStream>(), loud});
  // ShouldWrite is true when any member would write, so the TRACE member lets DEBUG through
  // although the ERROR member would not; an empty MultiStream writes nothing.
  EXPECT_TRUE(m.ShouldWrite(Level::DEBUG, "", ""));
  EXPECT_FALSE(MultiStream().ShouldWrite(Level::FATAL, "", ""));
  // A MultiStream holding only a NilStream asks for no source info.
  EXPECT_FALSE(MultiStream({std::make_shared<NilStream>()}).ShouldLogSourceInfo());
  // Filter changes reach every member: both take WARN, FilterMore then moves each one step from
  // WARN to ERROR, and topic levels reach the members too.
  m.SetFilterLevel(Level::WARN);
  EXPECT_EQ(quiet->GetFilterLevel(), Level::WARN);
  EXPECT_EQ(loud->GetFilterLevel(), Level::WARN);
  m.FilterMore();
  EXPECT_EQ(loud->GetFilterLevel(), Level::ERROR);
  m.SetFilterLevelForTopic(Level::TRACE, "t");
  EXPECT_TRUE(loud->ShouldWrite(Level::TRACE, "t", ""));
}

TEST(Stream, MultiStreamOfNilAndStdout) {
  StreamSettings s;
  s.Unbuffered = true;
  // The NilStream drops the line, so only the copy on standard output is captured and exactly one
  // line appears.
  auto log = CreateWithStream("multi", std::make_shared<NilStream>(), std::make_shared<StdoutStream>(s));
  testing::CaptureFd capture(1);
  log->Infof("to stdout");
  std::string out = capture.Finish();
  ASSERT_EQ(Lines(out).size(), 1u) << out;
  EXPECT_NE(out.find("\"msg\":\"to stdout\""), std::string::npos);
}

TEST(Stream, GoogleToStdoutAndBunyanToFile) {
  testing::TempDir dir;
  StreamSettings gcp;
  gcp.Unbuffered = true;
  // Only the stdout stream has the StackDriverConverter; the file stream keeps the default shape.
  gcp.Converter = std::make_shared<StackDriverConverter>();
  auto log = CreateWithStream("shapes", std::make_shared<StdoutStream>(gcp),
                              std::make_shared<FileStream>(dir / "log.json", Settings(Level::UNSET, true)));
  // The logger's level reaches both streams, so neither one filters out the WARN line.
  log->SetFilterLevel(Level::TRACE);
  testing::CaptureFd capture(1);
  log->Warnf("careful");
  std::string out = capture.Finish();
  std::string file = ReadFile(dir / "log.json");
  // The converted line gives the level as "severity" with number 400 and the text as "message",
  // and has no "level"; the file keeps "level":40 and "msg".
  EXPECT_NE(out.find("\"severity\":400"), std::string::npos) << out;
  EXPECT_NE(out.find("\"message\":\"careful\""), std::string::npos) << out;
  EXPECT_EQ(out.find("\"level\""), std::string::npos) << out;
  EXPECT_NE(file.find("\"level\":40"), std::string::npos) << file;
  EXPECT_NE(file.find("\"msg\":\"careful\""), std::string::npos) << file;
  EXPECT_EQ(file.find("severity"), std::string::npos) << file;
}

TEST(Stream, StderrStream) {
  // On this stream Flush and Close do nothing, so the line logged after Close is still written.
  auto log = Create("err", std::make_shared<StderrStream>(), Level::INFO);
  testing::CaptureFd capture(2);
  log->Infof("on stderr");
  log->Flush();
  log->Close();
  log->Infof("still open");
  EXPECT_EQ(Lines(capture.Finish()).size(), 2u);
}

TEST(Stream, ManyThreadsNeverInterleave) {
  testing::TempDir dir;
  // The same check runs once buffered and once unbuffered.
  for (bool unbuffered : {false, true}) {
    std::string path = dir / (unbuffered ? "unbuffered.json" : "buffered.json");
    auto stream = std::make_shared<FileStream>(path, Settings(Level::INFO, unbuffered));
    auto log = Create("threads", stream);
    constexpr int kThreads = 8;
    constexpr int kLines = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Each thread's child logger adds "n" with the thread's index, so every line can be traced
        // back to its thread.
        auto child = log->Child("thread", nullptr, "n", t);
        // The padding of 0 to 299 characters varies the line lengths, so lines fall across buffer
        // boundaries at changing points.
        for (int i = 0; i < kLines; ++i) child->Infof("line %d of thread %d %s", i, t, std::string(i % 300, 'p'));
      });
    }
    for (auto& th : threads) th.join();
    // Close flushes the buffered stream before the file is read.
    log->Close();
    auto lines = Lines(ReadFile(path));
    ASSERT_EQ(lines.size(), size_t{kThreads * kLines});
    std::vector<int> per(kThreads, 0);
    for (const auto& l : lines) {
      core::JsonDoc doc;
      // Every line must parse on its own as JSON, which would fail if two writes had mixed inside
      // one line.
      ASSERT_FALSE(doc.Parse(l)) << l;
      auto n = doc.Root().FindExact("n");
      ASSERT_TRUE(n.has_value());
      per[std::stoi(std::string(n->Raw()))]++;
    }
    // Each thread must have exactly kLines lines, none lost and none repeated.
    for (int c : per) EXPECT_EQ(c, kLines);
  }
}

}  // namespace
}  // namespace tes::logger
