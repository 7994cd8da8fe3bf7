// The sandbox's state, fault rules and small documents, without a server.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "tools/sandbox_documents.hpp"
#include "tools/sandbox_faults.hpp"
#include "tools/sandbox_state.hpp"

namespace tes::tools {
namespace {

TEST(SandboxDocuments, ErrorDocumentLeavesOutEmptyParts) {
  EXPECT_EQ(ErrorDocument(404, "error.notfound", "x Not Found"),
            R"({"http_status":404,"id":"error.notfound","error":"x Not Found"})");
  EXPECT_EQ(ErrorDocument(400, "error.argument.invalid", "m", "storage", "s<1>"),
            R"({"http_status":400,"id":"error.argument.invalid","error":"m","what":"storage","value":"s\u003c1\u003e"})");
}

// The cases cover each fill length: one leftover byte gives two "=", two give one, three give
// none. The last case checks that a byte above 0x7f is encoded from its unsigned value.
TEST(SandboxDocuments, Base64) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"user:", "dXNlcjo="}, {"a:b\xff", "YTpi/w=="}};
  for (const auto& c : cases) EXPECT_EQ(Base64(c.in), c.out) << c.in;
}

// Index 14 holds the version digit, and index 19 holds the variant digit, which for a version 4
// UUID is one of 8, 9, a or b.
TEST(SandboxDocuments, UUIDsAreVersion4) {
  std::string a = NewUUID();
  ASSERT_EQ(a.size(), 36u);
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  EXPECT_NE(a, NewUUID());
  EXPECT_TRUE(IsZeroID("00000000-0000-0000-0000-000000000000"));
  EXPECT_TRUE(IsZeroID(""));
  EXPECT_FALSE(IsZeroID(a));
}

// The first call replaces "id" where it stands, keeping member order. The second appends a member
// the object lacks.
TEST(SandboxDocuments, WithMemberReplacesInPlaceOrAppends) {
  core::JsonDoc doc;
  ASSERT_FALSE(doc.ParseView(R"({"a":1,"id":"","b":[1,2]})"));
  EXPECT_EQ(WithMember(doc.Root(), "id", "\"x\""), R"({"a":1,"id":"x","b":[1,2]})");
  EXPECT_EQ(WithMember(doc.Root(), "c", "null"), R"({"a":1,"id":"","b":[1,2],"c":null})");
}

// Both the all-zero id and the missing id get fresh UUIDs, and each new id is written into the
// stored JSON. A null "tenants" loads as empty. A real id such as "d" keeps its record text
// unchanged.
TEST(SandboxState, ItemsWithoutIdentifierGetOne) {
  ServiceState s;
  ASSERT_FALSE(s.Load(R"({"storages":[{"name":"a","id":"00000000-0000-0000-0000-000000000000"},{"name":"b"}],)"
                      R"("tenants":null,"destinations":[{"type":"slack","id":"d"}]})"));
  ASSERT_EQ(s.storages.size(), 2u);
  EXPECT_EQ(s.storages[0].name, "a");
  EXPECT_FALSE(IsZeroID(s.storages[0].id));
  EXPECT_NE(s.storages[0].json.find(s.storages[0].id), std::string::npos);
  EXPECT_FALSE(IsZeroID(s.storages[1].id));
  EXPECT_EQ(s.destinations[0].id, "d");
  EXPECT_EQ(s.destinations[0].json, R"({"type":"slack","id":"d"})");
  EXPECT_TRUE(s.tenants.empty());
  EXPECT_FALSE(s.commander);
}

// Each bad seed fails a different check: parsing, non-object root, non-string proxy, non-array
// list, non-object record, an id repeated in another case, and a non-object commander. After each
// one the proxy from the first load must survive; a null seed then clears it.
TEST(SandboxState, BadSeedsLeaveTheStateUnchanged) {
  ServiceState s;
  ASSERT_FALSE(s.Load(R"({"proxy":"http://p"})"));
  const char* bad[] = {"not json", "[1]", R"({"proxy":1})", R"({"storages":{}})", R"({"storages":[1]})",
                       R"({"tenants":[{"id":"a"},{"id":"A"}]})", R"({"defaultCommander":[]})"};
  for (const char* b : bad) {
    EXPECT_TRUE(s.Load(b)) << b;
    EXPECT_EQ(s.proxy, "http://p") << b;
  }
  ASSERT_FALSE(s.Load("null"));
  EXPECT_EQ(s.proxy, "");
}

// Keys are loaded in one order and dumped in backup order. Reloading the dump and dumping again
// must give identical text.
TEST(SandboxState, DumpIsABackupDocument) {
  ServiceState s;
  ASSERT_FALSE(s.Load(R"({"destinations":[{"id":"d"}],"defaultCommander":{"type":"commander"},"proxy":"p",)"
                      R"("storages":[{"id":"s"}],"tenants":[{"id":"t"}]})"));
  EXPECT_EQ(s.Dump(), R"({"overwrite":false,"proxy":"p","storages":[{"id":"s"}],"tenants":[{"id":"t"}],)"
                      R"("defaultCommander":{"type":"commander"},"destinations":[{"id":"d"}]})");
  ServiceState again;
  ASSERT_FALSE(again.Load(s.Dump()));
  EXPECT_EQ(again.Dump(), s.Dump());
}

// The defaults dump as empty arrays and a null storage. Wrong shapes load verbatim, but a
// non-string proxy is still refused.
TEST(SandboxState, LegacyKeepsValuesVerbatim) {
  LegacyState l;
  EXPECT_EQ(l.Dump(), R"({"proxy":"","destinations":[],"storage":null,"tenants":[]})");
  ASSERT_FALSE(l.Load(R"({"destinations":{"odd":true},"storage":{"type":"ftp"},"tenants":"x"})"));
  EXPECT_EQ(l.destinations, R"({"odd":true})");
  EXPECT_EQ(*l.storage, R"({"type":"ftp"})");
  EXPECT_EQ(l.tenants, R"("x")");
  EXPECT_TRUE(l.Load(R"({"proxy":[]})"));
}

// Prefix matching needs a '/' boundary, a set method must match exactly, and an empty or "*" path
// matches anything.
TEST(SandboxFaults, RulesMatchMethodAndPath) {
  FaultRule r;
  r.path = "storages";
  EXPECT_TRUE(r.Matches("GET", "storages"));
  EXPECT_TRUE(r.Matches("DELETE", "storages/abc"));
  EXPECT_FALSE(r.Matches("GET", "storagesx"));
  EXPECT_FALSE(r.Matches("GET", "tenants"));
  r.method = "POST";
  EXPECT_FALSE(r.Matches("GET", "storages"));
  FaultRule any;
  EXPECT_TRUE(any.Matches("GET", "auth/login"));
  any.path = "*";
  EXPECT_TRUE(any.Matches("PUT", "x"));
}

// The lower-case method and the leading slash are normalized on load and appear normalized in
// ToJSON. Refuses matches a listed value as either the name or the id.
TEST(SandboxFaults, JSONForm) {
  Faults f;
  ASSERT_FALSE(f.FromJSON(R"({"refuse":["a"],"rules":[{"method":"delete","path":"/tenants","delay":1500,"drop":true,"times":2}]})"));
  ASSERT_EQ(f.rules.size(), 1u);
  EXPECT_EQ(f.rules[0].method, "DELETE");
  EXPECT_EQ(f.rules[0].path, "tenants");
  EXPECT_EQ(f.rules[0].delay.Milliseconds(), 1500);
  EXPECT_TRUE(f.Refuses("a", "x"));
  EXPECT_TRUE(f.Refuses("y", "a"));
  EXPECT_FALSE(f.Refuses("b", ""));
  EXPECT_EQ(f.ToJSON(),
            R"({"refuse":["a"],"rules":[{"method":"DELETE","path":"tenants","delay":1500,"status":0,"body":"",)"
            R"("contentType":"","drop":true,"times":2}]})");
  for (const char* bad : {"[]", R"({"rules":{}})", R"({"rules":[1]})", R"({"rules":[{"status":99}]})",
                          R"({"rules":[{"times":-1}]})", R"({"refuse":"a"})"}) {
    // Each bad document is loaded into a copy whose JSON must still equal the original's, which
    // shows that a failed FromJSON changes nothing.
    Faults g = f;
    EXPECT_TRUE(g.FromJSON(bad)) << bad;
    EXPECT_EQ(g.ToJSON(), f.ToJSON()) << bad;
  }
  // A null document clears the rules.
  ASSERT_FALSE(f.FromJSON("null"));
  EXPECT_TRUE(f.rules.empty());
}

}  // namespace
}  // namespace tes::tools
