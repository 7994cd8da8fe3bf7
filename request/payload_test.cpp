/*
 * Checks BuildBody for each payload kind: the body's bytes, its type, what is written back into
 * the options, and the error kinds and messages for rejected input. Small helper types give
 * records a WriteJSON or a failing MarshalJSON, and give map values a String() member.
 * SplitMultipart parses multipart bodies back into parts so their framing and headers can be
 * checked. The log tests capture trace lines through testing::CaptureLogger and compare them line
 * by line.
 */
#include "request/payload.hpp"

#include <gtest/gtest.h>

#include "errors/error.hpp"
#include "errors/sentinels.hpp"
#include "request/log_capture.hpp"
#include "request/options.hpp"

namespace tes::request {
namespace {

// A record written through WriteJSON; its fields appear in the order of the Field calls, name
// first and then n.
struct Item {
  std::string Name;
  int64_t N = 0;
  void WriteJSON(core::JsonWriter& w) const {
    w.BeginObject();
    w.Field("name", Name);
    w.Field("n", N);
    w.EndObject();
  }
};

// Fails with a plain error, which BuildBody has to wrap in JSONMarshalError.
struct Unwritable {
  core::Result<std::string> MarshalJSON() const { return core::Err(core::PlainError("cannot marshal")); }
};

// Fails with an error that is already a JSONMarshalError, to check that it is not wrapped a second
// time.
struct AlreadyMarshal {
  core::Result<std::string> MarshalJSON() const { return errors::JSONMarshalError.Wrap(core::PlainError("inner")); }
};

// The "S:" prefix shows that String() was the text used for a map value, so {k: "v"} encodes to
// k=S%3Av.
struct Stringer {
  std::string v;
  std::string String() const { return "S:" + v; }
};

// Builds with no logger, so no tracing happens.
core::Result<Content> Build(Options& o) { return BuildBody(o, nullptr); }

// Empty options give a body with zero length, no type and no data.
TEST(BuildBody, NoPayloadNoAttachment) {
  Options o;
  auto b = Build(o);
  ASSERT_FALSE(b.err());
  EXPECT_EQ(b->Length, 0u);
  EXPECT_EQ(b->Type, "");
  EXPECT_TRUE(b->Data.empty());
}

// Besides the body, checks what is written back: the attachment's type becomes PayloadType and the
// payload becomes a Stream.
TEST(BuildBody, AttachmentWithoutPayloadIsTheBody) {
  Options o;
  o.Attachment = std::make_shared<BytesReader>(Bytes("file bytes"));
  o.AttachmentType = "image/png";
  auto b = Build(o);
  ASSERT_FALSE(b.err());
  EXPECT_EQ(b->Data.view(), "file bytes");
  EXPECT_EQ(b->Type, "image/png");
  EXPECT_EQ(o.PayloadType, "image/png");
  EXPECT_EQ(o.Payload.kind(), Payload::Kind::Stream);
}

TEST(BuildBody, ContentValueAndReference) {
  struct Case {
    std::string ownType, payloadType, want;
  };
  // Each case checks one step of the type precedence: the Content's own type wins, then
  // PayloadType, then the octet-stream default.
  const Case cases[] = {
      {"text/plain", "application/json", "text/plain"},
      {"", "text/csv", "text/csv"},
      {"", "", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    Options o;
    o.PayloadType = c.payloadType;
    Content value = ContentWithData(Bytes("abc"), c.ownType);
    o.Payload = value;
    auto b = Build(o);
    ASSERT_FALSE(b.err());
    EXPECT_EQ(b->Type, c.want);
    EXPECT_EQ(b->Data.view(), "abc");
    EXPECT_EQ(value.Type, c.ownType);  // a value is copied

    Options r;
    r.PayloadType = c.payloadType;
    Content ref = ContentWithData(Bytes("abc"), c.ownType);
    r.Payload = &ref;
    b = Build(r);
    ASSERT_FALSE(b.err());
    EXPECT_EQ(b->Type, c.want);
    EXPECT_EQ(ref.Type, c.want);  // a reference is filled in
  }
}

// Both builds return all 14 bytes because the stream is rewound before each read; without that,
// the second build would read an exhausted stream.
TEST(BuildBody, StreamIsRewoundForEveryBuild) {
  Options o;
  auto stream = std::make_shared<BytesReader>(Bytes("the same bytes"));
  o.Payload = stream;
  o.PayloadType = "text/plain";
  auto first = Build(o);
  auto second = Build(o);
  ASSERT_FALSE(first.err());
  ASSERT_FALSE(second.err());
  EXPECT_EQ(first->Data.view(), "the same bytes");
  EXPECT_EQ(second->Data.view(), "the same bytes");
  EXPECT_EQ(second->Length, 14u);
  EXPECT_EQ(second->Type, "text/plain");
}

// A read error from a stream payload comes back as ArgumentInvalid with What set to "payload".
TEST(BuildBody, FailingStream) {
  class Failing : public Reader {
   public:
    core::Result<size_t> Read(char*, size_t) override { return core::Result<size_t>(size_t{0}, core::PlainError("broken pipe")); }
  };
  Options o;
  o.Payload = std::make_shared<Failing>();
  auto b = Build(o);
  ASSERT_TRUE(b.err());
  EXPECT_TRUE(errors::Is(b.err(), errors::ArgumentInvalid));
  EXPECT_EQ(errors::AsRecord(b.err())->What, "payload");
}

// Covers a record value, a raw pointer with a custom PayloadType that is kept, and a shared_ptr
// the payload keeps alive.
TEST(BuildBody, Records) {
  Options o;
  o.Payload = Item{"a", 1};
  auto b = Build(o);
  ASSERT_FALSE(b.err());
  EXPECT_EQ(b->Data.view(), R"({"name":"a","n":1})");
  EXPECT_EQ(b->Type, "application/json");
  EXPECT_EQ(o.PayloadType, "application/json");

  Options custom;
  custom.PayloadType = "application/vnd.api+json";
  Item item{"b", 2};
  custom.Payload = &item;
  b = Build(custom);
  ASSERT_FALSE(b.err());
  EXPECT_EQ(b->Type, "application/vnd.api+json");
  EXPECT_EQ(b->Data.view(), R"({"name":"b","n":2})");

  Options shared;
  shared.Payload = std::make_shared<Item>(Item{"c", 3});
  EXPECT_EQ(Build(shared)->Data.view(), R"({"name":"c","n":3})");
}

// The cause's text must survive inside the wrapped message.
TEST(BuildBody, RecordMarshalFailures) {
  Options o;
  o.Payload = Unwritable{};
  auto b = Build(o);
  ASSERT_TRUE(b.err());
  EXPECT_TRUE(errors::Is(b.err(), errors::JSONMarshalError));
  EXPECT_NE(b.err().Message().find("cannot marshal"), std::string::npos);

  Options already;
  already.Payload = AlreadyMarshal{};
  b = Build(already);
  ASSERT_TRUE(b.err());
  // The record ID and a single cause show that the inner error was passed through rather than
  // wrapped again.
  const errors::Error* rec = errors::AsRecord(b.err());
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->ID, "error.json.marshal");
  ASSERT_EQ(rec->Causes.size(), 1u);
  EXPECT_EQ(rec->Causes[0].Message(), "inner");  // not wrapped twice
}

TEST(BuildBody, Lists) {
  std::vector<Item> items{{"a", 1}, {"b", 2}};
  // text/csv is replaced just like an empty type, because only octet-stream keeps a list's bytes.
  for (std::string type : {"", "text/csv"}) {
    Options o;
    o.PayloadType = type;
    o.Payload = items;
    auto b = Build(o);
    ASSERT_FALSE(b.err());
    EXPECT_EQ(b->Data.view(), R"([{"name":"a","n":1},{"name":"b","n":2}])");
    EXPECT_EQ(b->Type, "application/json");
    EXPECT_EQ(o.PayloadType, "application/json");
  }

  Options bytes;
  bytes.PayloadType = "application/octet-stream";
  bytes.Payload = std::vector<uint8_t>{0, 1, 2, 255};
  auto b = Build(bytes);
  ASSERT_FALSE(b.err());
  EXPECT_EQ(b->Data.view(), std::string("\x00\x01\x02\xff", 4));
  EXPECT_EQ(b->Type, "application/octet-stream");

  // A list of records cannot be sent as raw bytes, so the octet-stream type is rejected as an
  // invalid payload.
  Options notBytes;
  notBytes.PayloadType = "application/octet-stream";
  notBytes.Payload = items;
  b = Build(notBytes);
  ASSERT_TRUE(b.err());
  EXPECT_TRUE(errors::Is(b.err(), errors::ArgumentInvalid));

  Options bytesAsJSON;
  // Without the octet-stream type a byte vector becomes a JSON string of its base64 text: 'h','i'
  // gives "aGk=".
  bytesAsJSON.Payload = std::vector<char>{'h', 'i'};
  EXPECT_EQ(Build(bytesAsJSON)->Data.view(), "\"aGk=\"");

  Options values;
  // A list inside a dynamic Value is written by its ToJSON, with mixed element types.
  values.Payload = core::Value(core::ValueList{core::Value(1), core::Value("x")});
  EXPECT_EQ(Build(values)->Data.view(), R"([1,"x"])");
}

TEST(BuildBody, Forms) {
  Options o;
  o.Payload = std::map<std::string, std::string>{{"b", "x y"}, {"a", "1"}, {"c", "&=/"}};
  auto b = Build(o);
  ASSERT_FALSE(b.err());
  // The map's entries come out sorted; a space becomes '+', and &, = and / are percent-encoded.
  EXPECT_EQ(b->Data.view(), "a=1&b=x+y&c=%26%3D%2F");
  EXPECT_EQ(b->Type, "application/x-www-form-urlencoded");
  EXPECT_EQ(o.PayloadType, "application/x-www-form-urlencoded");

  Options general;
  general.Payload = std::map<std::string, Stringer>{{"k", Stringer{"v"}}};
  EXPECT_EQ(Build(general)->Data.view(), "k=S%3Av");

  Options plain;
  plain.Payload = core::Value(core::ValueMap{{"text", core::Value("x")}, {"num", core::Value(1)}});
  b = Build(plain);
  ASSERT_FALSE(b.err());
  EXPECT_EQ(b->Data.view(), "");  // texts and numbers have no text form of their own
  EXPECT_EQ(b->Type, "application/x-www-form-urlencoded");

  Options withDuration;
  // A duration has a text form of its own; 90 seconds is written as 1m30s.
  withDuration.Payload = core::Value(core::ValueMap{{"wait", core::Value(core::Duration::Seconds(90))}});
  EXPECT_EQ(Build(withDuration)->Data.view(), "wait=1m30s");
}

// Every rejected kind gives the same message with a nil value: owned and literal text, a number, a
// flag, null raw and shared pointers, and a text Value.
TEST(BuildBody, RejectedKinds) {
  Item* none = nullptr;
  std::vector<Payload> bad{Payload(std::string("text")), Payload("text"), Payload(42), Payload(true), Payload(none),
                           Payload(std::shared_ptr<Item>()), Payload(core::Value("x"))};
  for (auto& p : bad) {
    Options o;
    o.Payload = p;
    auto b = Build(o);
    ASSERT_TRUE(b.err());
    EXPECT_EQ(b.err().Message(), "Argument payload is invalid (value: <nil>)");
    const errors::Error* rec = errors::AsRecord(b.err());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->ID, "error.argument.invalid");
    EXPECT_EQ(rec->What, "payload");
    EXPECT_TRUE(rec->Value.IsNil());
  }
}

// Splits a multipart body into its parts (headers and body of each).
struct Part {
  std::string headers;
  std::string body;
};
// After each delimiter, a following "--" marks the closing one. Otherwise the CRLF is skipped, the
// part runs up to the next CRLF plus delimiter, and its headers end at the first blank line.
// Setting pos to end + 2 skips that CRLF so the next find starts on the delimiter.
std::vector<Part> SplitMultipart(const std::string& body, const std::string& boundary) {
  std::vector<Part> parts;
  std::string delim = "--" + boundary;
  size_t pos = body.find(delim);
  while (pos != std::string::npos) {
    pos += delim.size();
    if (body.compare(pos, 2, "--") == 0) break;
    pos += 2;  // CRLF
    size_t end = body.find("\r\n" + delim, pos);
    std::string part = body.substr(pos, end - pos);
    size_t sep = part.find("\r\n\r\n");
    parts.push_back({part.substr(0, sep), part.substr(sep + 4)});
    pos = end + 2;
  }
  return parts;
}

TEST(BuildBody, Multipart) {
  Options o;
  // The filename field sorts before "title", so it is the first part; the quotes in title are
  // checked in the part body, where no escaping applies.
  o.Payload = std::map<std::string, std::string>{{">file", "photo.png"}, {"title", "My \"photo\""}};
  o.Attachment = std::make_shared<BytesReader>(Bytes("PNGDATA"));
  o.AttachmentType = "image/png";
  o.PayloadType = "ignored/type";
  auto b = Build(o);
  ASSERT_FALSE(b.err());
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_EQ(b->Type.substr(0, prefix.size()), prefix);
  std::string boundary = b->Type.substr(prefix.size());
  // RandomBoundary gives 60 digits, all lower-case hexadecimal.
  EXPECT_EQ(boundary.size(), 60u);
  EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef"), std::string::npos);
  auto parts = SplitMultipart(b->Data.str(), boundary);
  ASSERT_EQ(parts.size(), 2u);
  // Content-Disposition comes before Content-Type, matching the ascending name order in which
  // CreatePart writes headers.
  EXPECT_EQ(parts[0].headers, "Content-Disposition: form-data; name=\"file\"; filename=\"photo.png\"\r\nContent-Type: image/png");
  EXPECT_EQ(parts[0].body, "PNGDATA");
  EXPECT_EQ(parts[1].headers, "Content-Disposition: form-data; name=\"title\"");
  EXPECT_EQ(parts[1].body, "My \"photo\"");
  EXPECT_EQ(b->Length, b->Data.size());

  // Built again (a retry), every attachment field gets the whole attachment again.
  auto again = Build(o);
  ASSERT_FALSE(again.err());
  EXPECT_EQ(SplitMultipart(again->Data.str(), again->Type.substr(prefix.size()))[0].body, "PNGDATA");
}

// The quote in the name gets a backslash, and the CR and LF in the filename are percent-encoded,
// so no separate X-Injected header line appears.
TEST(BuildBody, MultipartNamesCannotBreakTheHeader) {
  Options o;
  o.Payload = std::map<std::string, std::string>{{">f\"x", "a\r\nX-Injected: 1.txt"}};
  o.Attachment = std::make_shared<BytesReader>(Bytes("x"));
  auto b = Build(o);
  ASSERT_FALSE(b.err());
  EXPECT_EQ(b->Data.str().find("\r\nX-Injected"), std::string::npos);
  EXPECT_NE(b->Data.str().find(R"(name="f\"x"; filename="a%0D%0AX-Injected: 1.txt")"), std::string::npos);
}

TEST(BuildBody, MultipartFailures) {
  struct Case {
    std::map<std::string, std::string> fields;
    std::string attachment;
    std::string want;
  };
  // Each case is a plain Errorf failure: an empty name after '>', an empty filename, and an empty
  // attachment that copies 0 bytes.
  const Case cases[] = {
      {{{">", "x.txt"}}, "data", "Empty key for multipart form field with attachment"},
      {{{">doc", ""}}, "data", "Empty value for multipart form field doc"},
      {{{">doc", "x.txt"}}, "", "Missing/Empty Attachment for multipart form field doc"},
  };
  for (const auto& c : cases) {
    Options o;
    o.Payload = c.fields;
    o.Attachment = std::make_shared<BytesReader>(Bytes(c.attachment));
    auto b = Build(o);
    ASSERT_TRUE(b.err()) << c.want;
    EXPECT_EQ(b.err().Message(), c.want);
    // These failures are RuntimeError records without causes.
    EXPECT_TRUE(errors::Is(b.err(), errors::RuntimeError));
    EXPECT_FALSE(errors::AsRecord(b.err())->HasCauses());
  }

  // A failing read gives only the generic message, with no cause.
  class Broken : public Reader {
   public:
    core::Result<size_t> Read(char*, size_t) override { return core::Result<size_t>(size_t{0}, core::PlainError("io")); }
  };
  Options o;
  o.Payload = std::map<std::string, std::string>{{">doc", "x.txt"}};
  o.Attachment = std::make_shared<Broken>();
  auto b = Build(o);
  ASSERT_TRUE(b.err());
  EXPECT_EQ(b.err().Message(), "Failed to write attachment to multipart form field doc");

  // The seek error, unlike the read error, is kept as a cause and shows up under "Caused by".
  class Unseekable : public ReadSeeker {
   public:
    core::Result<size_t> Read(char*, size_t) override { return core::Result<size_t>(size_t{0}, core::EndOfStream()); }
    core::Result<int64_t> Seek(int64_t, Whence) override { return core::Err(core::PlainError("illegal seek")); }
  };
  o.Attachment = std::make_shared<Unseekable>();
  b = Build(o);
  ASSERT_TRUE(b.err());
  EXPECT_EQ(b.err().Message(), "Failed to seek to beginning of attachment for field doc\nCaused by:\n\tillegal seek");
}

TEST(BuildBody, OneShotAttachmentIsReadOnce) {
  Options o;
  o.Payload = std::map<std::string, std::string>{{">doc", "x.txt"}};
  o.Attachment = std::make_shared<OnceReader>(Bytes("piped"));
  auto b = Build(o);
  ASSERT_FALSE(b.err());
  // The attachment bytes sit between the blank line that ends the part headers and the CRLF that
  // comes before the closing delimiter.
  EXPECT_NE(b->Data.str().find("\r\n\r\npiped\r\n"), std::string::npos);
}

TEST(Form, Encoding) {
  // ~, _, . and - stay as they are; +, / and ? are percent-encoded, and é is encoded as its two
  // UTF-8 bytes.
  EXPECT_EQ(EncodeForm({{"q", "a b+c~d_e.f-g/h?é"}}), "q=a+b%2Bc~d_e.f-g%2Fh%3F%C3%A9");
  EXPECT_EQ(EncodeForm({{"z", "1"}, {"a", "2"}, {"a", "3"}}), "a=3&z=1");
}

TEST(BuildBodyLog, TracesOfEveryKind) {
  struct Case {
    std::function<void(Options&)> set;
    std::vector<std::string> want;
  };
  // Static, so the captureless lambda can refer to it and the pointer stays valid while the case
  // runs.
  static Content shared = ContentWithData(Bytes("abc"), "text/plain");
  const Case cases[] = {
      {[](Options& o) { o.Payload = ContentWithData(Bytes("abc"), "text/plain"); },
       {"TRACE Payload is a Content (Type: text/plain, size: 3)", "TRACE Request body 3 bytes: \nabc"}},
      {[](Options& o) { o.Payload = &shared; },
       {"TRACE Payload is a *Content (Type: text/plain, size: 3)", "TRACE Request body 3 bytes: \nabc"}},
      {[](Options& o) {
         o.Payload = std::make_shared<BytesReader>(Bytes("0123456789"));
         o.PayloadType = "text/csv";
         o.RequestBodyLogSize = 4;
       },
       {"TRACE Payload is a Reader (Data Type: text/csv)", "TRACE Request body 10 bytes: \n0123"}},
      {[](Options& o) {
         o.Payload = Item{"a", 1};
         // BuildBody is called directly here, so no default replaces 0, and a size below 1 logs
         // only the length.
         o.RequestBodyLogSize = 0;
       },
       {"TRACE Payload is a Struct, JSONifying it", "TRACE Request body 18 bytes"}},
      {[](Options& o) { o.Payload = std::vector<Item>{}; },
       {"TRACE Payload is an array or a slice, JSONifying it", "TRACE Request body 2 bytes: \n[]"}},
      {[](Options& o) {
         o.Payload = std::vector<uint8_t>{'h', 'i'};
         o.PayloadType = "application/octet-stream";
       },
       {"TRACE Payload is an array or a slice and its type is application/octet-stream, storing in as a Content",
        "TRACE Request body 2 bytes: \nhi"}},
      {[](Options& o) { o.Payload = std::map<std::string, std::string>{{"a", "1"}}; },
       {"TRACE Payload is a StringMap", "TRACE Building a form (no attachment)", "TRACE Request body 3 bytes: \na=1"}},
      {[](Options& o) { o.Payload = std::map<std::string, int>{{"a", 1}}; },
       {"TRACE Payload is a Map", "TRACE Building a form (no attachment)", "TRACE Request body 0 bytes: \n"}},
      {[](Options&) {}, {}},
  };
  for (const auto& c : cases) {
    auto [log, stream] = testing::CaptureLogger();
    Options o;
    o.RequestBodyLogSize = 2048;
    c.set(o);
    ASSERT_FALSE(BuildBody(o, log).err());
    EXPECT_EQ(stream->Lines(), c.want);
  }
}

TEST(BuildBodyLog, MultipartTraces) {
  auto [log, stream] = testing::CaptureLogger();
  Options o;
  o.Payload = std::map<std::string, std::string>{{">file", "a.txt"}, {"x", "y"}};
  o.Attachment = std::make_shared<BytesReader>(Bytes("12345"));
  // A negative size logs only the body's length; the first four lines show the kind, the form, the
  // file field and then the plain field.
  o.RequestBodyLogSize = -1;
  ASSERT_FALSE(BuildBody(o, log).err());
  auto lines = stream->Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "TRACE Payload is a StringMap");
  EXPECT_EQ(lines[1], "TRACE Building a multipart data form with 1 attachment");
  EXPECT_EQ(lines[2], "TRACE Wrote 5 bytes to multipart form field file");
  EXPECT_EQ(lines[3], "TRACE   Added field x = y");
  EXPECT_EQ(lines[4].rfind("TRACE Request body ", 0), 0u);
}

// The first body is marked gzip but cannot be opened as gzip, and this is logged as an ERROR. The
// second one fails while uncompressing, and its data is kept exactly as given.
TEST(ContentLog, GzipFailuresAreLoggedThroughTheOption) {
  auto [log, stream] = testing::CaptureLogger();
  Header h;
  h.Set("Content-Encoding", "gzip");
  ContentWithData(Bytes("plain text"), h, log);
  auto lines = stream->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "TRACE Content is gzipped (10 bytes)");
  EXPECT_EQ(lines[1].rfind("ERROR Failed to create a GZIP reader, Error: gzip: invalid header", 0), 0u) << lines[1];

  auto [log2, stream2] = testing::CaptureLogger();
  std::string broken("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03garbage-garbage", 25);
  Content c = ContentWithData(Bytes(broken), h, log2);
  EXPECT_EQ(c.Data.view(), broken);
  lines = stream2->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("ERROR Failed to uncompress data", 0), 0u) << lines[1];
  // The second logged record carries the error under the "err" key.
  EXPECT_TRUE(stream2->Records()[1].Has("err"));
}

}  // namespace
}  // namespace tes::request
