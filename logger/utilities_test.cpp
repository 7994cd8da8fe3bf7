/*
 * Tests the timing and memory helpers, the writer adapters, the logger held in a context, and the
 * HTTP middleware. Each test logs through an unbuffered file stream into a temporary folder and
 * parses every output line as one JSON document, so fields are checked by key.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/http_server_httplib.hpp"
#include "core/json.hpp"
#include "errors/error.hpp"
#include "errors/sentinels.hpp"
#include "logger/file_stream.hpp"
#include "logger/logger.hpp"
#include "logger/testing.hpp"

namespace tes::logger {
namespace {

using testing::Lines;
using testing::ReadFile;

// Unbuffered, so each line is already in the file when the call returns; dir is declared before
// path so the folder exists when path is built.
struct FileLogger {
  testing::TempDir dir;
  std::string path = dir / "log.json";
  LoggerPtr log;
  explicit FileLogger(Level filter = Level::TRACE) {
    StreamSettings s;
    s.Unbuffered = true;
    s.FilterLevel = filter;
    log = Create("util", std::make_shared<FileStream>(path, s));
  }
  std::vector<core::JsonDoc> docs() const {
    std::vector<core::JsonDoc> out;
    for (const auto& l : Lines(ReadFile(path))) {
      out.emplace_back();
      // Parse returns an error value, so a line that is not valid JSON fails the test and is
      // shown.
      EXPECT_FALSE(out.back().Parse(l)) << l;
    }
    return out;
  }
};

// Strings come back as their text and other values as raw JSON, so level numbers compare as "30";
// a missing key gives "<absent>".
std::string Str(const core::JsonDoc& doc, std::string_view key) {
  auto v = doc.Root().FindExact(key);
  return v ? std::string(v->IsString() ? v->Str() : std::string(v->Raw())) : std::string("<absent>");
}

// Each of the four variants writes one INFO line and hands back what the function returned.
TEST(TimeFunc, LogsDurationAndGivesResults) {
  FileLogger f;
  bool ran = false;
  f.log->TimeFunc("work", [&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(f.log->TimeFuncV("value", [] { return 42; }), 42);
  core::Err boom = core::PlainError("boom");
  EXPECT_EQ(f.log->TimeFuncE("error", [&] { return boom; }), boom);
  core::Result<std::string> r = f.log->TimeFuncVE("both", [] { return core::Result<std::string>("v"); });
  EXPECT_EQ(r.value(), "v");
  auto docs = f.docs();
  ASSERT_EQ(docs.size(), 4u);
  const char* names[] = {"work", "value", "error", "both"};
  for (size_t i = 0; i < 4; ++i) {
    std::string msg = Str(docs[i], "msg");
    // rfind at position 0 returning 0 checks that msg starts with the name.
    EXPECT_EQ(msg.rfind(std::string(names[i]) + ". executed in ", 0), 0u) << msg;
    EXPECT_EQ(Str(docs[i], "level"), "30");
    auto d = docs[i].Root().FindExact("duration");
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(d->IsNumber());
  }
}

TEST(TimeFunc, SourceIsTheCaller) {
  testing::TempDir dir;
  StreamSettings s;
  s.Unbuffered = true;
  s.SourceInfo = true;
  auto log = Create("src", std::make_shared<FileStream>(dir / "log", s), Level::TRACE);
  log->TimeFunc("here", [] {});
  // The recorded line must be the caller's TimeFunc line just above, and the file only the base
  // name.
  int line = __LINE__ - 1;
  core::JsonDoc doc;
  ASSERT_FALSE(doc.Parse(ReadFile(dir / "log")));
  EXPECT_EQ(Str(doc, "line"), std::to_string(line));
  EXPECT_EQ(Str(doc, "file"), "utilities_test.cpp");
}

TEST(TimeFunc, FilteredLogsNothingButRuns) {
  // With a WARN filter the INFO line is dropped, but the function still runs and its value comes
  // back.
  FileLogger f(Level::WARN);
  EXPECT_EQ(f.log->TimeFuncV("quiet", [] { return 7; }), 7);
  EXPECT_EQ(ReadFile(f.path), "");
}

TEST(Memory, Report) {
  // Memory and Memoryf log at level 10, below an INFO filter, so nothing is written.
  FileLogger quiet(Level::INFO);
  quiet.log->Memory();
  quiet.log->Memoryf("x %d", 1);
  EXPECT_EQ(ReadFile(quiet.path), "");

  FileLogger f;
  f.log->Memory();
  f.log->Memoryf("after %s:", "load");
  // Memoryl and Memorylf log at the level given: 40 and 50.
  f.log->Memoryl(Level::WARN);
  f.log->Memorylf(Level::ERROR, "at %d", 3);
  auto docs = f.docs();
  ASSERT_EQ(docs.size(), 4u);
  EXPECT_EQ(Str(docs[0], "msg").rfind("Heap(Alloc = ", 0), 0u) << Str(docs[0], "msg");
  EXPECT_EQ(Str(docs[0], "level"), "10");
  EXPECT_NE(Str(docs[0], "msg").find("), Stack(Alloc = "), std::string::npos);
  EXPECT_NE(Str(docs[0], "msg").find("), NumGC = 0"), std::string::npos);
  EXPECT_EQ(Str(docs[1], "msg").rfind("after load: Heap(Alloc = ", 0), 0u) << Str(docs[1], "msg");
  EXPECT_EQ(Str(docs[2], "level"), "40");
  EXPECT_EQ(Str(docs[3], "msg").rfind("at 3 Heap(", 0), 0u);
  EXPECT_EQ(Str(docs[3], "level"), "50");
}

TEST(Memory, BytesToString) {
  struct Case {
    uint64_t b;
    const char* want;
  } cases[] = {{0, "0B"},           {512, "512B"},          {1023, "1023B"},
               {1024, "1.00KiB"},   {1536, "1.50KiB"},      {1048575, "1024.00KiB"},
               {1048576, "1.00MiB"}, {3221225472, "3.00GiB"}, {1073741823, "1024.00MiB"}};
  for (const auto& c : cases) EXPECT_EQ(BytesToString(c.b), c.want) << c.b;
}

TEST(Writer, EachWriteIsOneMessage) {
  FileLogger f;
  auto w = f.log->Writer();
  EXPECT_EQ(w.level(), Level::INFO);
  auto n = w.Write("100% done");
  // Write reports the bytes taken, 9 for "100% done", and logs each call as one message at the
  // Writer's level.
  EXPECT_EQ(n.value(), 9u);
  f.log->Writer(Level::WARN, Level::ERROR).Write("line\n");
  auto docs = f.docs();
  ASSERT_EQ(docs.size(), 2u);
  // The text is a format: its "%" starts a verb.
  EXPECT_NE(Str(docs[0], "msg").find("100%!"), std::string::npos) << Str(docs[0], "msg");
  EXPECT_EQ(Str(docs[0], "level"), "30");
  EXPECT_EQ(Str(docs[1], "msg"), "line\n");
  EXPECT_EQ(Str(docs[1], "level"), "40");
}

TEST(Writer, StandardLog) {
  FileLogger f;
  {
    // The standard log gives one message per line, each keeping its newline; text without a
    // newline is logged when out is destroyed at the end of the block.
    auto out = f.log->AsStandardLog(Level::DEBUG);
    *out << "first " << 1 << std::endl;
    *out << "second\nthird\n";
    *out << "unfinished";
  }
  auto docs = f.docs();
  ASSERT_EQ(docs.size(), 4u);
  EXPECT_EQ(Str(docs[0], "msg"), "first 1\n");
  EXPECT_EQ(Str(docs[1], "msg"), "second\n");
  EXPECT_EQ(Str(docs[2], "msg"), "third\n");
  EXPECT_EQ(Str(docs[3], "msg"), "unfinished");
  EXPECT_EQ(Str(docs[0], "level"), "20");
}

TEST(Context, ToAndFrom) {
  FileLogger f;
  auto got = FromContext(core::Context::Background());
  // A context without a logger gives ArgumentMissing, and a null context fails too.
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(errors::Is(got.err(), errors::ArgumentMissing));
  EXPECT_EQ(got.err().Message(), "Argument Logger is missing");
  EXPECT_FALSE(FromContext(nullptr).ok());
  auto ctx = f.log->ToContext(core::Context::Background());
  EXPECT_EQ(FromContext(ctx).value(), f.log);
  auto child = f.log->Topic("x");
  EXPECT_EQ(FromContext(child->ToContext(ctx)).value(), child);
  // A child's context holds the child, and adding an unrelated value keeps the logger.
  EXPECT_EQ(FromContext(core::Context::WithValue(ctx, &RequestIDKey, std::string("id"))).value(), f.log);
}

// A loopback server running the middleware around a handler that reports what it saw.
struct Server {
  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::string seenReqID;
  LoggerPtr seenLogger;

  // The middleware wraps inner; binding to any port picks a free one, and the server listens on
  // its own thread.
  explicit Server(const LoggerPtr& log) {
    core::HttpHandler inner = [this](core::HttpResponseWriter& w, const core::HttpRequest& req) {
      const std::string* id = req.context->ValueAs<std::string>(&RequestIDKey);
      seenReqID = id ? *id : "";
      auto l = FromContext(req.context);
      seenLogger = l.ok() ? l.value() : nullptr;
      w.Write("ok");
    };
    core::ServeWith(server, log->HttpHandler()(inner));
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  // stop makes listen_after_bind return, so the join ends.
  ~Server() {
    server.stop();
    thread.join();
  }
};

TEST(HttpHandler, RequestIDs) {
  FileLogger f;
  Server s(f.log);
  httplib::Client client("127.0.0.1", s.port);

  // X-Line-Request-Id wins over X-Request-Id and is echoed as X-Request-Id; the request's logger
  // gets it as reqid, topic "route" and the path as scope.
  auto res = client.Get("/x", {{"X-Line-Request-Id", "line-1"}, {"X-Request-Id", "other"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("X-Request-Id"), "line-1");
  EXPECT_EQ(s.seenReqID, "line-1");
  ASSERT_NE(s.seenLogger, nullptr);
  EXPECT_EQ(s.seenLogger->GetRecord("reqid").AsString(), "line-1");
  EXPECT_EQ(s.seenLogger->GetTopic(), "route");
  EXPECT_EQ(s.seenLogger->GetScope(), "/x");

  res = client.Get("/y", {{"X-Request-Id", "plain"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("X-Request-Id"), "plain");

  std::set<std::string> fresh;
  // Without either header a new 36-character id is made for each request, echoed and distinct
  // across the three.
  for (int i = 0; i < 3; ++i) {
    res = client.Get("/z");
    ASSERT_TRUE(res);
    std::string id = res->get_header_value("X-Request-Id");
    EXPECT_EQ(id.size(), 36u) << id;
    EXPECT_EQ(id, s.seenReqID);
    fresh.insert(id);
  }
  EXPECT_EQ(fresh.size(), 3u);
}

TEST(HttpHandler, StartAndFinishLines) {
  FileLogger f;
  Server s(f.log);
  httplib::Client client("127.0.0.1", s.port);
  // The path arrives percent-encoded: path and scope hold it decoded, while msg shows < and >
  // escaped.
  auto res = client.Get("/a%3Cb%3E", {{"User-Agent", "tester/1.0"}, {"X-Request-Id", "r1"}});
  ASSERT_TRUE(res);
  auto docs = f.docs();
  ASSERT_EQ(docs.size(), 2u);
  const auto& start = docs[0];
  EXPECT_EQ(Str(start, "msg"), "request start: GET /a&lt;b&gt;");
  EXPECT_EQ(Str(start, "path"), "/a<b>");
  EXPECT_EQ(Str(start, "topic"), "route");
  EXPECT_EQ(Str(start, "scope"), "/a<b>");
  EXPECT_EQ(Str(start, "reqid"), "r1");
  EXPECT_EQ(Str(start, "agent"), "tester/1.0");
  EXPECT_EQ(Str(start, "verb"), "GET");
  EXPECT_EQ(Str(start, "remote").rfind("127.0.0.1:", 0), 0u) << Str(start, "remote");
  // duration appears only on the finish line, agent and verb only on the start line, and reqid on
  // both.
  EXPECT_EQ(Str(start, "duration"), "<absent>");
  const auto& finish = docs[1];
  EXPECT_EQ(Str(finish, "msg").rfind("request finish: GET /a&lt;b&gt; in ", 0), 0u) << Str(finish, "msg");
  EXPECT_EQ(Str(finish, "agent"), "<absent>");
  EXPECT_EQ(Str(finish, "verb"), "<absent>");
  EXPECT_TRUE(finish.Root().FindExact("duration")->IsNumber());
  EXPECT_EQ(Str(finish, "reqid"), "r1");
}

}  // namespace
}  // namespace tes::logger
