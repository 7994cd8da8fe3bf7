#include "request/request.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <thread>

#include "errors/error.hpp"
#include "errors/sentinels.hpp"
#include "request/log_capture.hpp"
#include "request/test_server.hpp"
#include "request/transport_error.hpp"

namespace tes::request {
namespace {

using testing::RawServer;
using testing::ReceivedRequest;
using testing::Reply;
using testing::TestServer;

URL MustURL(const std::string& text) {
  auto u = URL::Parse(text);
  EXPECT_FALSE(u.err()) << text;
  return u.value();
}

// Options for a test: short time limits, recorded (not slept) pauses and a captured log.
struct Fixture {
  std::vector<core::Duration> pauses;
  std::pair<logger::LoggerPtr, std::shared_ptr<testing::CaptureStream>> capture = testing::CaptureLogger();
  testing::CaptureStream& log() { return *capture.second; }
  Options Make(const std::string& url) {
    Options o;
    o.Logger = capture.first;
    o.URL = MustURL(url);
    o.Transport = DefaultTransport();
    o.Transport->Sleep = [this](core::Duration d) { pauses.push_back(d); };
    o.Attempts = 1;
    o.Timeout = core::Duration::Seconds(5);
    return o;
  }
};

std::string Gzip(std::string_view plain) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, plain.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

struct Item {
  std::string Name;
  int64_t N = 0;
  void WriteJSON(core::JsonWriter& w) const {
    w.BeginObject();
    w.Field("name", Name);
    w.Field("n", N);
    w.EndObject();
  }
  core::Err UnmarshalJSON(const core::JsonValue& v) {
    core::Err first;
    core::DecodeField(v, "name", Name, first);
    core::DecodeField(v, "n", N, first);
    return first;
  }
};

TEST(Send, MissingOptionsAndURL) {
  auto r = Send(nullptr);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.Message(), "Argument options is missing");
  EXPECT_TRUE(errors::Is(r.err, errors::ArgumentMissing));
  Options o;
  r = Send(o);
  EXPECT_EQ(r.err.Message(), "Argument URL is missing");
  EXPECT_FALSE(r.content);
}

TEST(Send, NormalisationDefaults) {
  TestServer server;
  Options o;
  o.URL = MustURL(server.URL("/plain"));
  o.InterAttemptDelay = core::Duration::Milliseconds(10);
  o.RequestBodyLogSize = -5;
  auto r = Send(o);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(o.Method, "GET");
  EXPECT_EQ(o.Timeout, core::Duration::Seconds(2));
  EXPECT_EQ(o.Attempts, 5);
  EXPECT_EQ(o.InterAttemptDelay, core::Duration::Seconds(1));
  EXPECT_EQ(o.RequestBodyLogSize, 0);
  EXPECT_EQ(o.ResponseBodyLogSize, 2048);
  EXPECT_EQ(o.UserAgent, "Request 0.7.9");
  EXPECT_EQ(o.Accept, "*");
  ASSERT_EQ(o.RequestID.size(), 36u);
  EXPECT_EQ(o.RequestID[14], '4');
  EXPECT_NE(o.Transport, nullptr);
  EXPECT_NE(o.Logger, nullptr);
  EXPECT_EQ(o.Context, core::Context::Background());

  Options rec;
  rec.URL = MustURL(server.URL("/plain"));
  Item item;
  Send(rec, item);
  EXPECT_EQ(rec.Accept, "application/json");
  StringWriter sink;
  Options toSink;
  toSink.URL = MustURL(server.URL("/plain"));
  Send(toSink, sink);
  EXPECT_EQ(toSink.Accept, "*");
}

TEST(Send, LoggerFromTheContext) {
  TestServer server;
  auto [log, stream] = testing::CaptureLogger();
  Options o;
  o.URL = MustURL(server.URL("/"));
  o.Context = log->ToContext(core::Context::Background());
  ASSERT_FALSE(Send(o).err);
  EXPECT_EQ(o.Logger, log);
  EXPECT_TRUE(stream->Contains("HTTP  " + server.URL("/")));
}

TEST(Send, HeadersOnTheWire) {
  TestServer server;
  Fixture f;
  Options o = f.Make(server.URL("/h"));
  o.Authorization = "Bearer secret-token";
  o.Payload = Item{"x", 1};
  o.RequestID = "req-1";
  o.Cookies = {Cookie{}, Cookie{}};
  o.Cookies[0].Name = "a";
  o.Cookies[0].Value = "1";
  o.Cookies[1].Name = "b";
  o.Cookies[1].Value = "2";
  o.Headers = {{"x-custom", "yes"}};
  auto r = Send(o);
  ASSERT_FALSE(r.err) << r.err.Message();
  ASSERT_EQ(server.Count(), 1u);
  ReceivedRequest got = server.Requests()[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(o.Method, "POST");
  EXPECT_EQ(got.Header("User-Agent"), "Request 0.7.9");
  EXPECT_EQ(got.Header("Accept"), "*");
  EXPECT_EQ(got.HeaderCount("Accept-Encoding"), 2u);
  EXPECT_EQ(got.Header("X-Request-Id"), "req-1");
  EXPECT_EQ(got.Header("Authorization"), "Bearer secret-token");
  EXPECT_EQ(got.Header("Content-Type"), "application/json");
  EXPECT_EQ(got.Header("Content-Length"), "18");
  EXPECT_EQ(got.Header("X-Attempt"), "1");
  EXPECT_EQ(got.Header("X-Custom"), "yes");
  EXPECT_EQ(got.Header("Cookie"), "a=1; b=2");
  EXPECT_EQ(got.HeaderCount("Expect"), 0u);
  EXPECT_EQ(got.body, R"({"name":"x","n":1})");
}

TEST(Send, HeaderEntriesReplaceDefaults) {
  TestServer server;
  Fixture f;
  Options o = f.Make(server.URL("/h"));
  o.Headers = {{"User-Agent", "custom agent"}, {"accept", "text/csv"}};
  ASSERT_FALSE(Send(o).err);
  auto got = server.Requests()[0];
  EXPECT_EQ(got.Header("User-Agent"), "custom agent");
  EXPECT_EQ(got.Header("Accept"), "text/csv");
  EXPECT_EQ(got.HeaderCount("Accept"), 1u);
}

TEST(Send, MethodFromBody) {
  TestServer server;
  Fixture f;
  struct Case {
    Payload payload;
    std::string want;
  };
  std::vector<Case> cases;
  cases.push_back({Payload(), "GET"});
  cases.push_back({Payload(Item{"a", 1}), "POST"});
  cases.push_back({Payload(std::map<std::string, std::string>{}), "GET"});  // an empty form
  for (auto& c : cases) {
    Options o = f.Make(server.URL("/m"));
    o.Payload = c.payload;
    ASSERT_FALSE(Send(o).err);
    EXPECT_EQ(o.Method, c.want);
    EXPECT_EQ(server.Requests().back().method, c.want);
  }
  Options del = f.Make(server.URL("/m"));
  del.Method = "DELETE";
  ASSERT_FALSE(Send(del).err);
  EXPECT_EQ(server.Requests().back().method, "DELETE");
}

TEST(Send, ErrorStatusGivesContentAndCatalogueRecord) {
  TestServer server;
  server.Default([](const ReceivedRequest&) { return Reply{404, R"({"error":"nope"})", "application/json"}; });
  Fixture f;
  Options o = f.Make(server.URL("/missing"));
  auto r = Send(o);
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(errors::Is(r.err, errors::HTTPNotFound));
  const errors::Error* rec = errors::AsRecord(r.err);
  ASSERT_NE(rec, nullptr);
  EXPECT_FALSE(rec->Stack.empty());
  ASSERT_TRUE(r.content);
  EXPECT_EQ(r.content->Data.view(), R"({"error":"nope"})");
  EXPECT_EQ(r.content->Type, "application/json");
  EXPECT_EQ(r.content->Length, 16u);

  server.Default([](const ReceivedRequest&) { return Reply{302 + 116, "", ""}; });  // 418
  Options teapot = f.Make(server.URL("/tea"));
  EXPECT_TRUE(errors::Is(Send(teapot).err, errors::HTTPStatusTeapot));
}

TEST(Send, RetryableStatusIsRetried) {
  TestServer server;
  server.Default([](const ReceivedRequest& r) { return Reply{503, "busy " + r.Header("X-Attempt")}; });
  Fixture f;
  Options o = f.Make(server.URL("/busy"));
  o.RetryableStatusCodes = {503};
  o.Attempts = 3;
  o.Payload = std::make_shared<BytesReader>(Bytes("the body"));
  auto r = Send(o);
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(errors::Is(r.err, errors::HTTPServiceUnavailable));
  ASSERT_TRUE(r.content);
  EXPECT_EQ(r.content->Data.view(), "busy 3");
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (size_t i = 0; i < reqs.size(); ++i) {
    EXPECT_EQ(reqs[i].Header("X-Attempt"), std::to_string(i + 1));
    EXPECT_EQ(reqs[i].body, "the body");  // a reader payload is sent again from its start
  }
  ASSERT_EQ(f.pauses.size(), 2u);
  EXPECT_EQ(f.pauses[0], core::Duration::Seconds(1));
  EXPECT_EQ(f.pauses[1], core::Duration::Seconds(1));
}

TEST(Send, RetryThenSuccess) {
  TestServer server;
  server.Default([](const ReceivedRequest& r) {
    return r.Header("X-Attempt") == "1" ? Reply{502, "bad"} : Reply{200, "fine"};
  });
  Fixture f;
  Options o = f.Make(server.URL("/flaky"));
  o.RetryableStatusCodes = {502, 503};
  o.Attempts = 5;
  auto r = Send(o);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.content->Data.view(), "fine");
  EXPECT_EQ(server.Count(), 2u);
  EXPECT_EQ(f.pauses.size(), 1u);
}

TEST(Send, EveryAttemptTimesOut) {
  TestServer server;
  server.Default([](const ReceivedRequest&) { return Reply{200, "late", "text/plain", {}, 20000}; });
  Fixture f;
  Options o = f.Make(server.URL("/slow"));
  o.Attempts = 2;
  o.Timeout = core::Duration::Milliseconds(200);
  auto r = Send(o);
  ASSERT_TRUE(r.err);
  EXPECT_FALSE(r.content);
  EXPECT_EQ(r.err.Message(), "Giving up after 2 attempts\nCaused by:\n\tRequest Timeout");
  EXPECT_TRUE(errors::Is(r.err, errors::HTTPStatusRequestTimeout));
  EXPECT_TRUE(errors::Is(r.err, errors::RuntimeError));
  EXPECT_EQ(f.pauses.size(), 1u);
}

TEST(Send, ServerThatNeverAnswers) {
  RawServer server([](int, const std::string&, const std::atomic<bool>& stopping) { testing::SleepUnless(stopping, 20000); });
  Fixture f;
  Options o = f.Make(server.URL("/"));
  o.Timeout = core::Duration::Milliseconds(150);
  auto r = Send(o);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.Message(), "Giving up after 1 attempts\nCaused by:\n\tRequest Timeout");
}

TEST(Send, ConnectionClosedBeforeAnswerIsRetried) {
  RawServer server([](int, const std::string&, const std::atomic<bool>&) {});
  Fixture f;
  Options o = f.Make(server.URL("/"));
  o.Attempts = 2;
  auto r = Send(o);
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(errors::Is(r.err, errors::HTTPStatusRequestTimeout));
  EXPECT_EQ(server.Accepted(), 2);
  EXPECT_EQ(f.pauses.size(), 1u);
}

TEST(Send, RefusedConnectionIsNotRetried) {
  Fixture f;
  Options o = f.Make("http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/x");
  o.Attempts = 3;
  auto r = Send(o);
  ASSERT_TRUE(r.err);
  EXPECT_FALSE(r.content);
  EXPECT_TRUE(f.pauses.empty());
  const errors::Error* rec = errors::AsRecord(r.err);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->ID, "error.runtime");
  ASSERT_EQ(rec->Causes.size(), 1u);
  const auto* u = dynamic_cast<const URLError*>(rec->Causes[0].get());
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->Op(), "Get");
  EXPECT_FALSE(u->Timeout());
  EXPECT_FALSE(u->Temporary());
  EXPECT_NE(r.err.Message().find("Get \"http://127.0.0.1:"), std::string::npos);
}

TEST(Send, BadTargets) {
  Fixture f;
  struct Case {
    std::string url;
    std::string want;
  };
  const Case cases[] = {
      {"ftp://127.0.0.1/file", "unsupported protocol scheme \"ftp\""},
      {"http:///nohost", "http: no Host in request URL"},
      {"/relative/only", "unsupported protocol scheme \"\""},
  };
  for (const auto& c : cases) {
    Options o = f.Make(c.url);
    o.Attempts = 3;
    auto r = Send(o);
    ASSERT_TRUE(r.err) << c.url;
    EXPECT_NE(r.err.Message().find(c.want), std::string::npos) << r.err.Message();
    EXPECT_TRUE(errors::Is(r.err, errors::RuntimeError));
  }
  EXPECT_TRUE(f.pauses.empty());

  Options bad = f.Make("http://127.0.0.1/");
  bad.URL->Host = "bad host";
  auto r = Send(bad);
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(errors::Is(r.err, errors::RuntimeError));

  Options method = f.Make("http://127.0.0.1/");
  method.Method = "GET X";
  r = Send(method);
  ASSERT_TRUE(r.err);
  EXPECT_NE(r.err.Message().find("invalid method"), std::string::npos);

  TestServer server;
  Options inject = f.Make(server.URL("/"));
  inject.Headers = {{"X-Bad", "a\r\nX-Injected: 1"}};
  r = Send(inject);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(server.Count(), 0u);
  EXPECT_EQ(r.err.Message().find("X-Injected"), std::string::npos);
}

TEST(Send, NonRewindableStreamsNeedOneAttempt) {
  TestServer server;
  Fixture f;
  Options o = f.Make(server.URL("/"));
  o.Attempts = 2;
  o.Payload = std::make_shared<OnceReader>(Bytes("x"));
  auto r = Send(o);
  ASSERT_TRUE(r.err);
  const errors::Error* rec = errors::AsRecord(r.err);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->ID, "error.runtime");
  EXPECT_NE(rec->Text.find("seekable"), std::string::npos);
  ASSERT_EQ(rec->Causes.size(), 1u);
  EXPECT_TRUE(errors::Is(rec->Causes[0], errors::ArgumentInvalid));
  EXPECT_EQ(errors::AsRecord(rec->Causes[0])->What, "payload");

  Options att = f.Make(server.URL("/"));
  att.Attempts = 2;
  att.Attachment = std::make_shared<OnceReader>(Bytes("x"));
  r = Send(att);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(errors::AsRecord(errors::AsRecord(r.err)->Causes[0])->What, "attachment");
  EXPECT_EQ(server.Count(), 0u);

  Options once = f.Make(server.URL("/"));
  once.Attempts = 1;
  once.Payload = std::make_shared<OnceReader>(Bytes("piped"));
  ASSERT_FALSE(Send(once).err);
  EXPECT_EQ(server.Requests().back().body, "piped");
}

TEST(Send, RedirectChain) {
  TestServer server;
  server.On("/a", [&](const ReceivedRequest&) { return Reply{302, "", "", {{"Location", "/b?x=1"}}}; });
  server.On("/b", [&](const ReceivedRequest&) { return Reply{307, "", "", {{"Location", server.URL("/c")}}}; });
  server.On("/c", [&](const ReceivedRequest& r) { return Reply{200, r.method + ":" + r.body}; });
  Fixture f;
  Options o = f.Make(server.URL("/a"));
  o.Payload = Item{"p", 1};
  auto r = Send(o);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.content->Data.view(), "GET:");  // 302 continues with GET and no body
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[1].target, "/b?x=1");
  EXPECT_EQ(reqs[1].Header("Content-Type"), "");
  EXPECT_EQ(reqs[1].Header("Referer"), server.URL("/a"));

  Options keep = f.Make(server.URL("/b"));
  keep.Payload = Item{"q", 2};
  r = Send(keep);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.content->Data.view(), R"(POST:{"name":"q","n":2})");  // 307 repeats method and body
}

TEST(Send, RedirectToAnotherHostDropsSecrets) {
  TestServer server;
  server.On("/same", [&](const ReceivedRequest&) { return Reply{301, "", "", {{"Location", "/end"}}}; });
  server.On("/other", [&](const ReceivedRequest&) {
    return Reply{301, "", "", {{"Location", "http://localhost:" + std::to_string(server.port()) + "/end"}}};
  });
  Fixture f;
  for (std::string start : {"/same", "/other"}) {
    Options o = f.Make(server.URL(start));
    o.Authorization = "Basic c2VjcmV0";
    Cookie c;
    c.Name = "sid";
    c.Value = "s";
    o.Cookies = {c};
    o.Headers = {{"X-Keep", "kept"}};
    ASSERT_FALSE(Send(o).err);
    auto last = server.Requests().back();
    EXPECT_EQ(last.path, "/end");
    EXPECT_EQ(last.Header("X-Keep"), "kept");
    if (start == "/same") {
      EXPECT_EQ(last.Header("Authorization"), "Basic c2VjcmV0");
      EXPECT_EQ(last.Header("Cookie"), "sid=s");
    } else {
      EXPECT_EQ(last.Header("Authorization"), "");
      EXPECT_EQ(last.Header("Cookie"), "");
    }
  }
}

TEST(Send, RedirectLoopEndsWithTheTimeLimit) {
  TestServer server;
  server.Default([](const ReceivedRequest&) { return Reply{302, "", "", {{"Location", "/loop"}}}; });
  Fixture f;
  Options o = f.Make(server.URL("/loop"));
  o.Timeout = core::Duration::Milliseconds(300);
  auto r = Send(o);
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(errors::Is(r.err, errors::HTTPStatusRequestTimeout));
}

TEST(Send, GzipAnswer) {
  TestServer server;
  std::string plain = R"({"name":"zipped","n":7})";
  server.Default([&](const ReceivedRequest&) {
    return Reply{200, Gzip(plain), "application/json", {{"Content-Encoding", "gzip"}}};
  });
  Fixture f;
  Options o = f.Make(server.URL("/z"));
  Item item;
  auto r = Send(o, item);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.content->Data.view(), plain);
  EXPECT_EQ(r.content->Length, plain.size());
  EXPECT_EQ(item.Name, "zipped");
  EXPECT_EQ(item.N, 7);

  // A byte sink receives the body as it came.
  StringWriter sink;
  Options raw = f.Make(server.URL("/z"));
  r = Send(raw, sink);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(sink.str(), Gzip(plain));
  EXPECT_TRUE(r.content->Data.IsNil());
  EXPECT_EQ(r.content->Length, sink.str().size());
  EXPECT_EQ(r.content->Type, "application/json");
}

TEST(Send, CookiesBothWays) {
  TestServer server;
  server.Default([](const ReceivedRequest& r) {
    return Reply{200, r.Header("Cookie"), "text/plain", {{"Set-Cookie", "session=abc; Path=/; HttpOnly"}, {"Set-Cookie", "theme=dark"}}};
  });
  Fixture f;
  Options o = f.Make(server.URL("/c"));
  Cookie c;
  c.Name = "client";
  c.Value = "v1";
  o.Cookies = {c};
  auto r = Send(o);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.content->Data.view(), "client=v1");
  ASSERT_EQ(r.content->Cookies.size(), 2u);
  EXPECT_EQ(r.content->Cookies[0].Name, "session");
  EXPECT_EQ(r.content->Cookies[0].Value, "abc");
  EXPECT_TRUE(r.content->Cookies[0].HttpOnly);
  EXPECT_EQ(r.content->Cookies[1].Name, "theme");
}

TEST(Send, MultipartParsedByTheServer) {
  TestServer server;
  Fixture f;
  Options o = f.Make(server.URL("/upload"));
  o.Payload = std::map<std::string, std::string>{{">file", "report.pdf"}, {"title", "Quarterly"}};
  o.Attachment = std::make_shared<BytesReader>(Bytes(std::string("%PDF\x00\x01binary", 12)));
  o.AttachmentType = "application/pdf";
  ASSERT_FALSE(Send(o).err);
  auto got = server.Requests()[0];
  EXPECT_EQ(got.method, "POST");
  ASSERT_EQ(got.parts.size(), 2u);
  std::map<std::string, testing::ReceivedPart> parts;
  for (const auto& p : got.parts) parts[p.name] = p;
  EXPECT_EQ(parts["file"].filename, "report.pdf");
  EXPECT_EQ(parts["file"].contentType, "application/pdf");
  EXPECT_EQ(parts["file"].content, std::string("%PDF\x00\x01binary", 12));
  EXPECT_EQ(parts["title"].content, "Quarterly");
}

TEST(Send, FormBody) {
  TestServer server;
  Fixture f;
  Options o = f.Make(server.URL("/form"));
  o.Payload = std::map<std::string, std::string>{{"a", "1"}, {"b", "x y"}};
  ASSERT_FALSE(Send(o).err);
  auto got = server.Requests()[0];
  EXPECT_EQ(got.body, "a=1&b=x+y");
  EXPECT_EQ(got.Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(Send, ParametersMergedIntoTheQuery) {
  TestServer server;
  Fixture f;
  Options o = f.Make(server.URL("/q?id=0"));
  o.Parameters = {{"name", "a"}, {"id", "1"}};
  ASSERT_FALSE(Send(o).err);
  EXPECT_EQ(o.URL->RawQuery, "id=0&id=1&name=a");
  EXPECT_EQ(server.Requests()[0].target, "/q?id=0&id=1&name=a");
}

TEST(Send, FixedProxyReceivesAbsoluteForm) {
  TestServer proxy;
  proxy.Default([](const ReceivedRequest& r) { return Reply{200, "via proxy " + r.target}; });
  Fixture f;
  int target = testing::UnusedPort();  // only the proxy is asked
  Options o = f.Make("http://127.0.0.1:" + std::to_string(target) + "/p?q=1");
  o.Proxy = MustURL(proxy.URL());
  auto r = Send(o);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.content->Data.view(), "via proxy http://127.0.0.1:" + std::to_string(target) + "/p?q=1");
  ASSERT_TRUE(o.Transport->Proxy);  // the transport takes the proxy
}

TEST(Send, RefusingProxy) {
  TestServer server;
  Fixture f;
  Options o = f.Make(server.URL("/"));
  o.Proxy = MustURL("http://127.0.0.1:" + std::to_string(testing::UnusedPort()));
  o.Attempts = 3;
  auto r = Send(o);
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(f.pauses.empty());
  EXPECT_EQ(server.Count(), 0u);
}

TEST(Send, EnvironmentProxyIsNotUsedForLoopback) {
  TestServer server;
  ::setenv("HTTP_PROXY", ("http://127.0.0.1:" + std::to_string(testing::UnusedPort())).c_str(), 1);
  Fixture f;
  Options o = f.Make(server.URL("/direct"));
  auto r = Send(o);
  ::unsetenv("HTTP_PROXY");
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(server.Count(), 1u);
}

TEST(Send, CancelledContext) {
  TestServer server;
  server.Default([](const ReceivedRequest&) { return Reply{200, "late", "text/plain", {}, 20000}; });
  Fixture f;
  {
    auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
    cancel();
    Options o = f.Make(server.URL("/"));
    o.Context = ctx;
    o.Attempts = 3;
    auto r = Send(o);
    ASSERT_TRUE(r.err);
    EXPECT_NE(r.err.Message().find("context canceled"), std::string::npos);
    EXPECT_TRUE(errors::Is(r.err, core::Context::Canceled()));
    EXPECT_TRUE(f.pauses.empty());
  }
  {
    auto pair = core::Context::WithCancel(core::Context::Background());
    core::CancelFunc cancel = pair.second;
    Options o = f.Make(server.URL("/"));
    o.Context = pair.first;
    o.Timeout = core::Duration::Seconds(60);
    std::thread canceller([&] {
      while (server.Count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      cancel();
    });
    auto r = Send(o);
    canceller.join();
    ASSERT_TRUE(r.err);
    EXPECT_TRUE(errors::Is(r.err, core::Context::Canceled())) << r.err.Message();
  }
}

TEST(Send, PassedDeadlineGivesUp) {
  TestServer server;
  auto [ctx, cancel] = core::Context::WithTimeout(core::Context::Background(), std::chrono::milliseconds(0));
  Fixture f;
  Options o = f.Make(server.URL("/"));
  o.Context = ctx;
  o.Attempts = 2;
  auto r = Send(o);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.Message(), "Giving up after 2 attempts\nCaused by:\n\tRequest Timeout");
  EXPECT_EQ(f.pauses.size(), 1u);
  EXPECT_EQ(server.Count(), 0u);
}

// A raw answer: the head and then part of the promised body.
void HalfBody(int fd, const std::string& status) {
  std::string answer = "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\nonly ten!!";
  (void)!::write(fd, answer.data(), answer.size());
  ::shutdown(fd, SHUT_WR);
}

TEST(Send, ServerClosesMidBody) {
  RawServer ok([](int fd, const std::string&, const std::atomic<bool>&) { HalfBody(fd, "200 OK"); });
  Fixture f;
  Options o = f.Make(ok.URL("/"));
  o.Attempts = 2;
  auto r = Send(o);
  ASSERT_TRUE(r.err);
  EXPECT_FALSE(r.content);
  EXPECT_TRUE(errors::Is(r.err, errors::RuntimeError));
  EXPECT_EQ(ok.Accepted(), 1);  // a body read failure is not retried

  Item item;
  Options rec = f.Make(ok.URL("/"));
  r = Send(rec, item);
  ASSERT_TRUE(r.err);
  EXPECT_FALSE(r.content);

  StringWriter sink;
  Options toSink = f.Make(ok.URL("/"));
  r = Send(toSink, sink);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(sink.str(), "only ten!!");

  RawServer failing([](int fd, const std::string&, const std::atomic<bool>&) { HalfBody(fd, "500 Internal Server Error"); });
  Options err = f.Make(failing.URL("/"));
  r = Send(err);
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(errors::Is(r.err, errors::HTTPInternalServerError));
  EXPECT_FALSE(r.content);
}

TEST(Send, BodyOverTheMemoryLimit) {
  TestServer server;
  server.Default([](const ReceivedRequest&) { return Reply{200, std::string(50000, 'b'), "application/octet-stream"}; });
  Fixture f;
  Options o = f.Make(server.URL("/big"));
  o.Transport->MaxBodySize = 1000;
  auto r = Send(o);
  ASSERT_TRUE(r.err);
  EXPECT_NE(r.err.Message().find("too large"), std::string::npos);
  EXPECT_FALSE(r.content);

  StringWriter sink;  // a byte sink is not limited
  Options s = f.Make(server.URL("/big"));
  s.Transport->MaxBodySize = 1000;
  r = Send(s, sink);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(sink.str().size(), 50000u);
}

TEST(Send, ResponseTypes) {
  TestServer server;
  server.On("/photo", [](const ReceivedRequest&) { return Reply{200, "jpg", "image/jpg"}; });
  server.On("/blob", [](const ReceivedRequest&) { return Reply{200, "{\"name\":\"b\"}", "application/octet-stream"}; });
  Fixture f;
  // A server that names no type at all.
  RawServer untyped([](int fd, const std::string&, const std::atomic<bool>&) {
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    (void)!::write(fd, answer.data(), answer.size());
  });
  Options json = f.Make(untyped.URL("/data.json"));
  EXPECT_EQ(Send(json).content->Type, "application/json");
  Options nothing = f.Make(untyped.URL("/data"));
  EXPECT_EQ(Send(nothing).content->Type, "");
  Options photo = f.Make(server.URL("/photo"));
  EXPECT_EQ(Send(photo).content->Type, "image/jpeg");
  Options blob = f.Make(server.URL("/blob"));
  Item item;
  auto r = Send(blob, item);
  EXPECT_EQ(r.content->Type, "application/json");  // the type asked for
  EXPECT_EQ(item.Name, "b");
  Options none = f.Make(server.URL("/data.unknownext"));
  EXPECT_EQ(Send(none).content->Type, "text/plain");
}

TEST(Send, RecordTargetWithABodyThatIsNotJSON) {
  TestServer server;
  server.Default([](const ReceivedRequest&) { return Reply{200, "<html>hello</html>", "text/html"}; });
  Fixture f;
  Options o = f.Make(server.URL("/"));
  Item item;
  auto r = Send(o, item);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.content->Data.view(), "<html>hello</html>");
}

TEST(Send, LargeBodiesBothWays) {
  TestServer server;
  server.Default([](const ReceivedRequest& r) { return Reply{200, r.body, "application/octet-stream"}; });
  Fixture f;
  Options o = f.Make(server.URL("/echo"));
  std::string big(3 << 20, 'z');
  o.Payload = ContentWithData(Bytes(big), "application/octet-stream");
  auto r = Send(o);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.content->Data.size(), big.size());
  EXPECT_EQ(r.content->Length, big.size());
}

TEST(SendLog, LinesOfASuccessfulExchange) {
  TestServer server;
  server.Default([](const ReceivedRequest&) { return Reply{200, R"({"name":"n","n":1})", "application/json"}; });
  Fixture f;
  Options o = f.Make(server.URL("/items?user=u"));
  o.RequestID = "rid-7";
  o.Authorization = "Bearer top-secret";
  o.Payload = Item{"p", 2};
  auto r = Send(o);
  ASSERT_FALSE(r.err);
  auto lines = f.log().Lines();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "DEBUG HTTP  " + server.URL("/items?user=u"));
  EXPECT_EQ(lines[1], "TRACE Payload is a Struct, JSONifying it");
  EXPECT_EQ(lines[2], "TRACE Request body 18 bytes: \n{\"name\":\"p\",\"n\":2}");
  EXPECT_EQ(lines[3], "TRACE Computed HTTP method: POST");
  EXPECT_EQ(lines[4], "TRACE Attempt #1/1");
  EXPECT_EQ(lines[5].rfind("TRACE Request Headers: http.Header{\"Accept\":[]string{\"*\"}, \"Accept-Encoding\":[]string{\"gzip\", \"deflate\"}, \"Authorization\":[]string{\"REDACTED\"}", 0), 0u) << lines[5];
  EXPECT_NE(lines[5].find("\"X-Attempt\":[]string{\"1\"}"), std::string::npos);
  EXPECT_EQ(lines[5].find("top-secret"), std::string::npos);
  EXPECT_EQ(server.Requests()[0].Header("Authorization"), "Bearer top-secret");
  EXPECT_EQ(lines[6].rfind("DEBUG Response 200 OK in ", 0), 0u) << lines[6];
  EXPECT_EQ(lines[7].rfind("TRACE Response Headers: http.Header{", 0), 0u);
  EXPECT_EQ(lines[8], "TRACE Computed Response Content-Type: application/json");
  EXPECT_EQ(lines[9], "TRACE Response body: application/json, 18 bytes: {\"name\":\"n\",\"n\":1}");
  for (const auto& rec : f.log().Records()) {
    EXPECT_EQ(rec.Get("reqid").AsString(), "rid-7");
    EXPECT_EQ(rec.Get("scope").AsString(), "request");
  }
  auto records = f.log().Records();
  EXPECT_EQ(records[0].Get("method").AsString(), "");  // as the caller set it
  EXPECT_EQ(records[4].Get("method").AsString(), "POST");
  EXPECT_TRUE(records[6].Has("duration"));
  EXPECT_FALSE(f.log().Contains("top-secret"));
}

TEST(SendLog, RetriesAndPauses) {
  TestServer server;
  server.Default([](const ReceivedRequest&) { return Reply{503, "busy"}; });
  Fixture f;
  Options o = f.Make(server.URL("/busy"));
  o.RetryableStatusCodes = {503};
  o.Attempts = 2;
  Send(o);
  EXPECT_EQ(f.log().WithPrefix("Retryable Response Status: 503 Service Unavailable").size(), 1u);
  EXPECT_EQ(f.log().WithPrefix("Waiting for 1s before trying again").size(), 1u);
  EXPECT_EQ(f.log().WithPrefix("Attempt #2/2").size(), 1u);
}

TEST(SendLog, TemporaryFailuresAndURLErrors) {
  TestServer slow;
  slow.Default([](const ReceivedRequest&) { return Reply{200, "late", "text/plain", {}, 20000}; });
  Fixture f;
  Options o = f.Make(slow.URL("/"));
  o.Attempts = 2;
  o.Timeout = core::Duration::Milliseconds(100);
  Send(o);
  auto warn = f.log().WithPrefix("Temporary failed to send request (duration: ");
  ASSERT_EQ(warn.size(), 1u);
  EXPECT_NE(warn[0].Get("msg").AsString().find("/100ms), Error: Get \""), std::string::npos) << warn[0].Get("msg").AsString();

  Fixture g;
  Options refused = g.Make("http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/");
  Send(refused);
  auto err = g.log().WithPrefix("URL Error, temporary=false, timeout=false, unwrap=");
  ASSERT_EQ(err.size(), 1u);
  EXPECT_EQ(logger::GetLevelFromRecord(err[0]), logger::Level::ERROR);
  EXPECT_TRUE(err[0].Has("err"));
}

TEST(SendLog, RedirectHops) {
  TestServer server;
  server.On("/one", [&](const ReceivedRequest&) { return Reply{302, "", "", {{"Location", "/two"}}}; });
  server.On("/two", [&](const ReceivedRequest&) { return Reply{308, "", "", {{"Location", "/three"}}}; });
  Fixture f;
  Options o = f.Make(server.URL("/one"));
  ASSERT_FALSE(Send(o).err);
  std::vector<std::string> hops;
  for (const auto& line : f.log().Lines()) {
    if (line.find("Following WEB Link") != std::string::npos || line.find("Via: ") != std::string::npos) hops.push_back(line);
  }
  std::vector<std::string> want{
      "TRACE Following WEB Link: " + server.URL("/two"),
      "TRACE Via: " + server.URL("/one"),
      "TRACE Following WEB Link: " + server.URL("/three"),
      "TRACE Via: " + server.URL("/one"),
      "TRACE Via: " + server.URL("/two"),
  };
  EXPECT_EQ(hops, want);
}

TEST(SendLog, PasswordsInURLsAreHidden) {
  TestServer server;
  Fixture f;
  Options o = f.Make("http://user:pa55word@127.0.0.1:" + std::to_string(server.port()) + "/x");
  ASSERT_FALSE(Send(o).err);
  EXPECT_FALSE(f.log().Contains("pa55word"));
  EXPECT_EQ(server.Requests()[0].Header("Authorization"), "Basic dXNlcjpwYTU1d29yZA==");
}

TEST(SendLog, ReadFailureIsLogged) {
  RawServer half([](int fd, const std::string&, const std::atomic<bool>&) { HalfBody(fd, "200 OK"); });
  Fixture f;
  Options o = f.Make(half.URL("/"));
  Send(o);
  auto lines = f.log().WithPrefix("Failed to read response body: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(logger::GetLevelFromRecord(lines[0]), logger::Level::ERROR);
}

}  // namespace
}  // namespace tes::request
