/*
 * Tests for building Content from bytes with typed options and gzip decompression under a size
 * limit, reading Content from a Reader, independent readers over one body, log summaries, the JSON
 * forms of Content and Cookie, Set-Cookie parsing, the request Cookie header, and header key
 * canonicalization. The helpers at the top build gzip bytes with zlib and small Cookie and Header
 * values that several tests share. One test lowers the process-wide limit on uncompressed size and
 * sets it back right after building its Content, so later tests see the larger limit again.
 */
#include "request/content.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "errors/error.hpp"
#include "errors/sentinels.hpp"

namespace tes::request {
namespace {

// Compresses with a gzip wrapper: windowBits 16 + MAX_WBITS asks zlib for a gzip header and
// trailer instead of a zlib stream. One deflate call with Z_FINISH produces the whole stream into
// a buffer sized from deflateBound.
std::string Gzip(std::string_view plain) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case compressed size for this input; the extra bytes add headroom
  // so the single Z_FINISH call has room for all of its output.
  std::string out(deflateBound(&zs, plain.size()) + 32, '\0');
  // zlib's next_in is declared non-const; deflate only reads the input, so casting away const is
  // harmless here.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  // total_out is the number of bytes actually written, which shrinks the buffer to the real gzip
  // stream.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Only Name and Value are set; every other cookie field keeps its default, so the JSON and request
// forms under test stay minimal.
Cookie NamedCookie(std::string name, std::string value) {
  Cookie c;
  c.Name = std::move(name);
  c.Value = std::move(value);
  return c;
}

// The key is stored in lowercase, and the Gzip test reads it back as "Content-Encoding", which
// checks that header lookups ignore letter case.
Header GzipHeader(std::string value = "gzip") {
  Header h;
  h.Set("content-encoding", std::move(value));
  return h;
}

TEST(ContentWithData, NoOptions) {
  Content c = ContentWithData(Bytes("hello"));
  EXPECT_EQ(c.Type, "");
  EXPECT_EQ(c.Name, "");
  EXPECT_EQ(c.Length, 5u);
  EXPECT_EQ(c.Data.view(), "hello");
  EXPECT_TRUE(c.Headers.empty());
  EXPECT_TRUE(c.Cookies.empty());
  EXPECT_FALSE(c.URL.has_value());
}

// ContentWithData picks options by their C++ type: strings set Type (the later "application/json"
// replaces "text/plain"), integers set Length, and Header, Cookies and URL set their own fields.
// The 3.5 and true arguments change none of the fields checked here.
TEST(ContentWithData, OptionsByKindLastWins) {
  Cookies cookies{NamedCookie("a", "b")};
  Header h;
  h.Set("X-One", "1");
  auto url = URL::Parse("http://127.0.0.1/x").value();
  Content c = ContentWithData(Bytes("0123456789"), "text/plain", std::string("application/json"), 42, h, cookies, url, 3.5, true);
  EXPECT_EQ(c.Type, "application/json");
  EXPECT_EQ(c.Name, "");  // a text never sets the name
  EXPECT_EQ(c.Length, 42u);  // an explicit length stays even when it differs
  EXPECT_EQ(c.Headers.Get("x-one"), "1");
  ASSERT_EQ(c.Cookies.size(), 1u);
  EXPECT_EQ(c.Cookies[0].Name, "a");
  ASSERT_TRUE(c.URL.has_value());
  EXPECT_EQ(c.URL->String(), "http://127.0.0.1/x");

  // A zero length counts as not given, so Length falls back to the data size of 3. With int64_t 7
  // followed by uint32_t 9, the later integer wins and Length is 9.
  EXPECT_EQ(ContentWithData(Bytes("abc"), 0).Length, 3u);
  EXPECT_EQ(ContentWithData(Bytes("abc"), int64_t{7}, uint32_t{9}).Length, 9u);
}

// Only the exact header value "gzip" triggers decompression. Any other value, and any data that
// does not decompress completely, leaves Data and Length as received, while the header itself is
// always kept.
TEST(ContentWithData, Gzip) {
  std::string plain(5000, 'x');
  std::string packed = Gzip(plain);
  struct Case {
    std::string encoding;
    std::string data;
    uint64_t length;
    std::string wantData;
    uint64_t wantLength;
  };
  // After decompression, Length is the decompressed size even when an explicit 12 was given. The
  // half stream and the plain text fall back to the raw bytes and their sizes, and empty data
  // stays empty with a length of 0.
  const Case cases[] = {
      {"gzip", packed, 0, plain, plain.size()},
      {"gzip", packed, 12, plain, plain.size()},  // the decompressed size wins over the option
      {"GZIP", packed, 0, packed, packed.size()},  // letter case matters
      {"gzip, deflate", packed, 0, packed, packed.size()},
      {"deflate", packed, 0, packed, packed.size()},
      {"gzip", "not gzip at all", 0, "not gzip at all", 15},
      {"gzip", packed.substr(0, packed.size() / 2), 0, packed.substr(0, packed.size() / 2), packed.size() / 2},
      {"gzip", "", 0, "", 0},
  };
  for (const auto& c : cases) {
    Content got = ContentWithData(Bytes(c.data), GzipHeader(c.encoding), c.length);
    EXPECT_EQ(got.Data.view(), c.wantData) << c.encoding << " " << c.data.size();
    EXPECT_EQ(got.Length, c.wantLength) << c.encoding << " " << c.data.size();
    EXPECT_EQ(got.Headers.Get("Content-Encoding"), c.encoding);  // the header stays
  }
}

// Two gzip members joined back to back decompress into one body, so decompression continues past
// the end of the first member.
TEST(ContentWithData, GzipConcatenatedMembers) {
  Content c = ContentWithData(Bytes(Gzip("abc") + Gzip("def")), GzipHeader());
  EXPECT_EQ(c.Data.view(), "abcdef");
}

TEST(ContentWithData, GzipTrailerSizeIsOnlyAHint) {
  // A large body comes out whole; a trailer that claims a wrong size fails the check and
  // leaves the body as received.
  std::string big;
  // About 20000 short records give a body large enough to need many inflate rounds, so the output
  // has to grow beyond any first guess.
  for (int i = 0; i < 20000; ++i) big += "{\"tenant\":" + std::to_string(i) + "},";
  std::string packed = Gzip(big);
  EXPECT_EQ(ContentWithData(Bytes(packed), GzipHeader()).Data.view(), big);
  std::string lying = packed;
  // The gzip trailer ends with the uncompressed size as four little-endian bytes. Setting the
  // third of those bytes to 0x7f makes the claimed size huge.
  lying[lying.size() - 2] = '\x7f';  // claims megabytes, past what is believed
  EXPECT_EQ(ContentWithData(Bytes(lying), GzipHeader()).Data.view(), lying);
  lying = packed;
  // Flipping the low bit of the size's least significant byte makes the claim differ from the real
  // output by exactly one, and the body is still left compressed.
  lying[lying.size() - 4] = static_cast<char>(lying[lying.size() - 4] ^ 1);  // one byte off
  EXPECT_EQ(ContentWithData(Bytes(lying), GzipHeader()).Data.view(), lying);
}

// One MiB of a single repeated byte compresses to very little. With the limit at 1000 bytes, the
// output would pass the limit, so Data stays as the compressed bytes.
TEST(ContentWithData, GzipBombIsLeftCompressed) {
  std::string packed = Gzip(std::string(1 << 20, 'a'));
  SetMaxUncompressedSize(1000);
  Content c = ContentWithData(Bytes(packed), GzipHeader());
  // The limit is set back before any assertion runs, so a failing expectation cannot leave it
  // lowered for later tests.
  SetMaxUncompressedSize(uint64_t{1} << 30);
  EXPECT_EQ(c.Data.view(), packed);
}

// ContentFromReader reads to the end of the stream and takes Length from the number of bytes read.
// The trailing string argument sets Type, as it does for ContentWithData.
TEST(ContentFromReader, ReadsAllAndWrapsFailures) {
  BytesReader r(Bytes("stream data"));
  auto c = ContentFromReader(r, "text/plain");
  ASSERT_FALSE(c.err());
  EXPECT_EQ(c->Data.view(), "stream data");
  EXPECT_EQ(c->Length, 11u);
  EXPECT_EQ(c->Type, "text/plain");

  // Each Read fails at once. The wrapped error matches RuntimeError through errors::Is and still
  // carries the reader's own message text.
  class Failing : public Reader {
   public:
    core::Result<size_t> Read(char*, size_t) override { return core::Result<size_t>(size_t{0}, core::PlainError("disk on fire")); }
  } failing;
  auto bad = ContentFromReader(failing);
  ASSERT_TRUE(bad.err());
  EXPECT_TRUE(errors::Is(bad.err(), errors::RuntimeError));
  EXPECT_NE(bad.err().Message().find("disk on fire"), std::string::npos);
}

// Reader and ReadCloser each start at the beginning of the data and keep their own position.
// Reading four bytes through r2 does not move r1, which still yields "def" after its first three,
// and Data is never consumed.
TEST(Content, ReadersAreIndependent) {
  Content c = ContentWithData(Bytes("abcdef"));
  auto r1 = c.Reader();
  auto r2 = c.ReadCloser();
  char buf[4];
  ASSERT_EQ(r1->Read(buf, 3).value(), 3u);
  EXPECT_EQ(std::string_view(buf, 3), "abc");
  ASSERT_EQ(r2->Read(buf, 4).value(), 4u);
  EXPECT_EQ(std::string_view(buf, 4), "abcd");
  EXPECT_FALSE(r2->Close());
  auto rest = ReadAll(*r1);
  EXPECT_EQ(*rest, "def");
  EXPECT_EQ(c.Data.view(), "abcdef");
}

// Each summary is "type, N bytes", where N is Length. A max of 0 shows no sample; otherwise at
// most max bytes are shown, never past the data or past Length. Text, JSON and XML types, even
// with parameters, show their bytes as text, while image/png shows two hex digits per byte.
TEST(Content, LogString) {
  struct Case {
    std::string type;
    std::string data;
    uint64_t length;
    uint64_t max;
    std::string want;
  };
  const Case cases[] = {
      {"text/plain", "0123456789", 0, 0, "text/plain, 10 bytes"},
      {"text/plain", "0123456789", 0, 4, "text/plain, 10 bytes: 0123"},
      {"image/png", "\x89PNG\r\n", 0, 4, "image/png, 6 bytes: 89504e47"},
      {"application/json", "{\"a\":1}", 0, 100, "application/json, 7 bytes: {\"a\":1}"},
      {"application/xml; charset=utf-8", "<a/>", 0, 2, "application/xml; charset=utf-8, 4 bytes: <a"},
      {"text/plain", "abc", 100, 50, "text/plain, 100 bytes: abc"},  // never past the data
      {"text/plain", "abcdef", 2, 50, "text/plain, 2 bytes: ab"},    // never past the length
      {"", "", 0, 10, ", 0 bytes"},
  };
  for (const auto& c : cases) {
    Content content = ContentWithData(Bytes(c.data), c.type, c.length);
    EXPECT_EQ(content.LogString(c.max), c.want);
  }
}

// A minimal target for UnmarshalContentJSON: DecodeField writes each field it finds and keeps only
// the first error in `first`.
struct Record {
  std::string Name;
  int64_t Count = 0;
  core::Err UnmarshalJSON(const core::JsonValue& v) {
    core::Err first;
    core::DecodeField(v, "name", Name, first);
    core::DecodeField(v, "count", Count, first);
    return first;
  }
};

// The Content's data is parsed as JSON and decoded into the target. Data that is not JSON yields
// JSONUnmarshalError.
TEST(Content, UnmarshalContentJSON) {
  Record r;
  EXPECT_FALSE(ContentWithData(Bytes(R"({"name":"x","count":3})")).UnmarshalContentJSON(r));
  EXPECT_EQ(r.Name, "x");
  EXPECT_EQ(r.Count, 3);
  core::Err err = ContentWithData(Bytes("<html>")).UnmarshalContentJSON(r);
  ASSERT_TRUE(err);
  EXPECT_TRUE(errors::Is(err, errors::JSONUnmarshalError));
}

// Type, Length and Data are always written, with Data in base64. A Content that never had data
// writes Data as null, and Name, headers, url and cookies are left out when empty.
TEST(ContentJSON, MinimalKeys) {
  Content c = ContentWithData(Bytes("hi"), "text/plain");
  EXPECT_EQ(*c.MarshalJSON(), R"({"Type":"text/plain","Length":2,"Data":"aGk="})");
  Content never;
  EXPECT_EQ(*never.MarshalJSON(), R"({"Type":"","Length":0,"Data":null})");
}

// Repeated header values become a JSON array, the URL becomes its string, and cookies use Cookie's
// own JSON form with a zero expiry. Reading that text back gives a record equal to the original.
TEST(ContentJSON, FullRoundTrip) {
  Header h;
  h.Add("X-Multi", "1");
  h.Add("X-Multi", "2");
  Cookie ck;
  ck.Name = "sid";
  ck.Value = "v";
  ck.Path = "/";
  ck.MaxAge = 60;
  ck.HttpOnly = true;
  ck.SameSite = SameSiteMode::Lax;
  Content c = ContentWithData(Bytes("\x01\x02\xff"), "application/octet-stream", h, Cookies{ck},
                              URL::Parse("https://127.0.0.1:8443/a?b=c").value());
  c.Name = "file.bin";
  std::string json = *c.MarshalJSON();
  EXPECT_EQ(json,
            R"({"Type":"application/octet-stream","Name":"file.bin","Length":3,"Data":"AQL/",)"
            R"("headers":{"X-Multi":["1","2"]},"url":"https://127.0.0.1:8443/a?b=c",)"
            R"("cookies":[{"name":"sid","value":"v","path":"/","expires":"0001-01-01T00:00:00Z","maxAge":60,"httpOnly":true,"sameSite":2}]})");
  Content back;
  ASSERT_FALSE(back.UnmarshalJSON(json));
  EXPECT_EQ(back, c);
}

// Keys match in any letter case and unknown keys are ignored. A field missing from the JSON is
// reset rather than kept, so the old Name becomes empty.
TEST(ContentJSON, ReadingIsCaseInsensitiveAndReplacesEverything) {
  Content c = ContentWithData(Bytes("old"), "old/type");
  c.Name = "old";
  ASSERT_FALSE(c.UnmarshalJSON(R"({"type":"text/plain","length":5,"data":"aGVsbG8=","unknown":1})"));
  EXPECT_EQ(c.Type, "text/plain");
  EXPECT_EQ(c.Name, "");
  EXPECT_EQ(c.Length, 5u);
  EXPECT_EQ(c.Data.view(), "hello");
}

TEST(ContentJSON, FailuresLeaveTheRecordUnchanged) {
  Content c = ContentWithData(Bytes("keep"), "text/plain");
  Content before = c;
  // The cases cover bad base64, a wrong type for Length, an array at the top level, truncated
  // JSON, and cookies given as an object. Each one must fail with JSONUnmarshalError and leave the
  // record equal to its copy.
  for (const char* bad : {R"({"Data":"***"})", R"({"Length":"x"})", "[1]", "{", R"({"cookies":{}})"}) {
    core::Err err = c.UnmarshalJSON(bad);
    ASSERT_TRUE(err) << bad;
    EXPECT_TRUE(errors::Is(err, errors::JSONUnmarshalError)) << bad;
    EXPECT_EQ(c, before) << bad;
  }
}

// Expires is always written, with the zero time in RFC 3339 form. RawExpires and Raw are never
// written, and SameSite None is written as its number 4.
TEST(CookieJSON, Forms) {
  Cookie c;
  c.Name = "n";
  c.Value = "v";
  EXPECT_EQ(c.MarshalJSON(), R"({"name":"n","value":"v","expires":"0001-01-01T00:00:00Z"})");
  c.Domain = "example.org";
  c.Expires = core::Time::Date(2030, 1, 2, 3, 4, 5);
  c.Secure = true;
  c.SameSite = SameSiteMode::None;
  c.RawExpires = "raw";
  c.Raw = "n=v";
  EXPECT_EQ(c.MarshalJSON(),
            R"({"name":"n","value":"v","domain":"example.org","expires":"2030-01-02T03:04:05Z","secure":true,"sameSite":4})");
  Cookie back;
  // Reading matches names in any letter case and fills RawExpires, Raw and Unparsed too. A MaxAge
  // of -1 is kept as given, with no normalizing on read.
  ASSERT_FALSE(back.UnmarshalJSON(R"({"Name":"n","value":"v","expires":"2030-01-02T03:04:05Z","RawExpires":"r","Raw":"x","Unparsed":["a"],"maxage":-1})"));
  EXPECT_EQ(back.Name, "n");
  EXPECT_TRUE(back.Expires.Equal(core::Time::Date(2030, 1, 2, 3, 4, 5)));
  EXPECT_EQ(back.RawExpires, "r");
  EXPECT_EQ(back.Raw, "x");
  EXPECT_EQ(back.Unparsed, std::vector<std::string>{"a"});
  EXPECT_EQ(back.MaxAge, -1);
}

TEST(Cookie, ParseSetCookies) {
  auto got = ParseSetCookies({
      "sid=abc; Path=/; Domain=example.org; Max-Age=3600; Secure; HttpOnly; SameSite=Strict",
      "q=\"quoted\"; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Foo=bar",
      "bad name=x",
      "noequals",
      "old=1; expires=Wed, 21-Oct-2015 07:28:00 GMT; max-age=0",
  });
  // Two lines are dropped: "bad name" fails the token check because of its space, and "noequals"
  // has no '='.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Name, "sid");
  EXPECT_EQ(got[0].Value, "abc");
  EXPECT_EQ(got[0].Path, "/");
  EXPECT_EQ(got[0].Domain, "example.org");
  EXPECT_EQ(got[0].MaxAge, 3600);
  EXPECT_TRUE(got[0].Secure);
  EXPECT_TRUE(got[0].HttpOnly);
  EXPECT_EQ(got[0].SameSite, SameSiteMode::Strict);
  // One pair of surrounding quotes is stripped from the value.
  EXPECT_EQ(got[1].Value, "quoted");
  EXPECT_TRUE(got[1].Expires.Equal(core::Time::Date(2015, 10, 21, 7, 28, 0)));
  EXPECT_EQ(got[1].RawExpires, "Wed, 21 Oct 2015 07:28:00 GMT");
  // Foo is not a known attribute, so its whole text is stored in Unparsed.
  EXPECT_EQ(got[1].Unparsed, std::vector<std::string>{"Foo=bar"});
  // The hyphenated date form parses as well, and max-age=0 becomes -1 so that 0 can still mean
  // unset.
  EXPECT_TRUE(got[2].Expires.Equal(core::Time::Date(2015, 10, 21, 7, 28, 0)));
  EXPECT_EQ(got[2].MaxAge, -1);
}

TEST(Cookie, RequestForm) {
  Cookies cs{NamedCookie("a", "1"), NamedCookie("b\n", "x;y\"z"), NamedCookie("c", " sp")};
  // The line break in the name becomes '-'. ';' and '"' are dropped from the value, and a value
  // that begins with a space is wrapped in quotes.
  EXPECT_EQ(CookieHeaderValue(cs), "a=1; b-=xyz; c=\" sp\"");
}

// The first letter and each letter after '-' become upper case and the rest lower case. A key
// containing a space is returned unchanged. Set replaces a key's values, Add appends to them in
// order, and Get returns the first value.
TEST(Header, CanonicalNames) {
  EXPECT_EQ(CanonicalHeaderKey("content-encoding"), "Content-Encoding");
  EXPECT_EQ(CanonicalHeaderKey("X-REQUEST-ID"), "X-Request-Id");
  EXPECT_EQ(CanonicalHeaderKey("bad header"), "bad header");
  Header h;
  h.Set("accept-encoding", "gzip");
  h.Add("Accept-Encoding", "deflate");
  h.Set("Authorization", "secret");
  EXPECT_EQ(h.Get("ACCEPT-ENCODING"), "gzip");
  EXPECT_EQ(core::Sprintf("%#v", h),
            R"(http.Header{"Accept-Encoding":[]string{"gzip", "deflate"}, "Authorization":[]string{"secret"}})");
}

}  // namespace
}  // namespace tes::request
