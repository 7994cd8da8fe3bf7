#include "core/url.hpp"

#include <gtest/gtest.h>

#include "core/format.hpp"
#include "core/json.hpp"

using namespace tes::core;

namespace {

URL MustParse(std::string_view text) {
  Result<URL> r = URL::Parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << r.err().Message();
  return r.value();
}

URL Make(void (*fill)(URL&)) {
  URL u;
  fill(u);
  return u;
}

std::string Describe(const URL& u) {
  std::string s = "scheme=" + u.Scheme + " opaque=" + u.Opaque;
  if (u.User) {
    s += " user=" + u.User->Username();
    auto [pass, set] = u.User->Password();
    if (set) s += " pass=" + pass;
  }
  s += " host=" + u.Host + " path=" + u.Path + " rawpath=" + u.RawPath;
  if (u.OmitHost) s += " omithost";
  if (u.ForceQuery) s += " forcequery";
  s += " query=" + u.RawQuery + " frag=" + u.Fragment + " rawfrag=" + u.RawFragment;
  return s;
}

}  // namespace

TEST(URL, ParsesFields) {
  struct Case {
    const char* in;
    const char* fields;  // Describe() of the result
    const char* text;    // String() of the result
  } cases[] = {
      {"http://www.example.com", "scheme=http opaque= host=www.example.com path= rawpath= query= frag= rawfrag=",
       "http://www.example.com"},
      {"http://www.example.com/", "scheme=http opaque= host=www.example.com path=/ rawpath= query= frag= rawfrag=",
       "http://www.example.com/"},
      {"http://www.example.com/file%20one%26two",
       "scheme=http opaque= host=www.example.com path=/file one&two rawpath=/file%20one%26two query= frag= rawfrag=",
       "http://www.example.com/file%20one%26two"},
      {"http://www.example.com/a%2Fb", "scheme=http opaque= host=www.example.com path=/a/b rawpath=/a%2Fb query= frag= rawfrag=",
       "http://www.example.com/a%2Fb"},
      {"http://x/%7Efoo", "scheme=http opaque= host=x path=/~foo rawpath=/%7Efoo query= frag= rawfrag=", "http://x/%7Efoo"},
      {"http://x/a b", "scheme=http opaque= host=x path=/a b rawpath=/a b query= frag= rawfrag=", "http://x/a%20b"},
      {"http://user:pass@host:8080/p?q=1#frag",
       "scheme=http opaque= user=user pass=pass host=host:8080 path=/p rawpath= query=q=1 frag=frag rawfrag=",
       "http://user:pass@host:8080/p?q=1#frag"},
      {"http://user@host/", "scheme=http opaque= user=user host=host path=/ rawpath= query= frag= rawfrag=", "http://user@host/"},
      {"http://user:@host/", "scheme=http opaque= user=user pass= host=host path=/ rawpath= query= frag= rawfrag=",
       "http://user:@host/"},
      {"http://us%40er:p%3Ass@host/",
       "scheme=http opaque= user=us@er pass=p:ss host=host path=/ rawpath= query= frag= rawfrag=", "http://us%40er:p%3Ass@host/"},
      {"http://a@b@host/", "scheme=http opaque= user=a@b host=host path=/ rawpath= query= frag= rawfrag=", "http://a%40b@host/"},
      {"mailto:webmaster@example.com", "scheme=mailto opaque=webmaster@example.com host= path= rawpath= query= frag= rawfrag=",
       "mailto:webmaster@example.com"},
      {"http:%2f%2fwww.example.com/?q=go+language",
       "scheme=http opaque=%2f%2fwww.example.com/ host= path= rawpath= query=q=go+language frag= rawfrag=",
       "http:%2f%2fwww.example.com/?q=go+language"},
      {"/foo?query=http://bad", "scheme= opaque= host= path=/foo rawpath= query=query=http://bad frag= rawfrag=",
       "/foo?query=http://bad"},
      {"//foo", "scheme= opaque= host=foo path= rawpath= query= frag= rawfrag=", "//foo"},
      {"//user@foo/path?a=b", "scheme= opaque= user=user host=foo path=/path rawpath= query=a=b frag= rawfrag=",
       "//user@foo/path?a=b"},
      {"///threeslashes", "scheme= opaque= host= path=///threeslashes rawpath= query= frag= rawfrag=", "///threeslashes"},
      {"http://[fe80::1]:8080/", "scheme=http opaque= host=[fe80::1]:8080 path=/ rawpath= query= frag= rawfrag=",
       "http://[fe80::1]:8080/"},
      {"http://[fe80::1%25en0]/", "scheme=http opaque= host=[fe80::1%en0] path=/ rawpath= query= frag= rawfrag=",
       "http://[fe80::1%25en0]/"},
      {"http://[fe80::1%25\xc3\xa9]/", "scheme=http opaque= host=[fe80::1%\xc3\xa9] path=/ rawpath= query= frag= rawfrag=",
       "http://[fe80::1%25%C3%A9]/"},
      {"http://[fe80::1%25%65n0]:8080/", "scheme=http opaque= host=[fe80::1%en0]:8080 path=/ rawpath= query= frag= rawfrag=",
       "http://[fe80::1%25en0]:8080/"},
      {"http://www.example.com/?", "scheme=http opaque= host=www.example.com path=/ rawpath= forcequery query= frag= rawfrag=",
       "http://www.example.com/?"},
      {"http://www.example.com/?foo=bar?", "scheme=http opaque= host=www.example.com path=/ rawpath= query=foo=bar? frag= rawfrag=",
       "http://www.example.com/?foo=bar?"},
      {"http://x/p#a%20b", "scheme=http opaque= host=x path=/p rawpath= query= frag=a b rawfrag=", "http://x/p#a%20b"},
      {"http://x/p#a b", "scheme=http opaque= host=x path=/p rawpath= query= frag=a b rawfrag=a b", "http://x/p#a%20b"},
      {"http://x/p#%21x", "scheme=http opaque= host=x path=/p rawpath= query= frag=!x rawfrag=%21x", "http://x/p#%21x"},
      {"http://x/p#", "scheme=http opaque= host=x path=/p rawpath= query= frag= rawfrag=", "http://x/p"},
      {"a/b/c", "scheme= opaque= host= path=a/b/c rawpath= query= frag= rawfrag=", "a/b/c"},
      {"file:///home/x", "scheme=file opaque= host= path=/home/x rawpath= query= frag= rawfrag=", "file:///home/x"},
      {"http:/x", "scheme=http opaque= host= path=/x rawpath= omithost query= frag= rawfrag=", "http:/x"},
      {"HTTP://Example.COM/A", "scheme=http opaque= host=Example.COM path=/A rawpath= query= frag= rawfrag=",
       "http://Example.COM/A"},
      {"*", "scheme= opaque= host= path=* rawpath= query= frag= rawfrag=", "*"},
      {"", "scheme= opaque= host= path= rawpath= query= frag= rawfrag=", ""},
      {"?q", "scheme= opaque= host= path= rawpath= query=q frag= rawfrag=", "?q"},
      {"#f", "scheme= opaque= host= path= rawpath= query= frag=f rawfrag=", "#f"},
      {"./a:b", "scheme= opaque= host= path=./a:b rawpath= query= frag= rawfrag=", "./a:b"},
      {"http://h/\xc3\xa9t\xc3\xa9", "scheme=http opaque= host=h path=/\xc3\xa9t\xc3\xa9 rawpath=/\xc3\xa9t\xc3\xa9 query= frag= rawfrag=",
       "http://h/%C3%A9t%C3%A9"},
      {"http://h\xc3\xa9/", "scheme=http opaque= host=h\xc3\xa9 path=/ rawpath= query= frag= rawfrag=", "http://h%C3%A9/"},
  };
  for (const auto& c : cases) {
    URL u = MustParse(c.in);
    EXPECT_EQ(Describe(u), c.fields) << c.in;
    EXPECT_EQ(u.String(), c.text) << c.in;
    // The text form reads back to a URL with the same text form.
    EXPECT_EQ(MustParse(u.String()).String(), c.text) << c.in;
  }
}

TEST(URL, PathsThatLookLikeAnAuthorityReadBackAsPaths) {
  struct Case {
    const char* scheme;
    bool omitHost;
    const char* path;
    const char* text;
  } cases[] = {
      {"http", true, "//x/y", "http:/%2Fx/y"},
      {"", false, "//x", "/%2Fx"},
      {"", false, "///x", "///x"},  // three slashes read as a path already
      {"http", false, "//x", "http:////x"},
  };
  for (const auto& c : cases) {
    URL u;
    u.Scheme = c.scheme;
    u.OmitHost = c.omitHost;
    u.Path = c.path;
    EXPECT_EQ(u.String(), c.text) << c.path;
    URL back = MustParse(u.String());
    EXPECT_EQ(back.Host, "") << c.path;
    EXPECT_EQ(back.Path, c.path) << c.path;
    EXPECT_EQ(back.String(), c.text) << c.path;
  }
}

TEST(URL, ParseErrors) {
  struct Case {
    const char* in;
    const char* msg;
  } cases[] = {
      {"http://[::1", "parse \"http://[::1\": missing ']' in host"},
      {"http://[::1]x/", "parse \"http://[::1]x/\": invalid port \"x\" after host"},
      {"http://x:port/", "parse \"http://x:port/\": invalid port \":port\" after host"},
      {"http://x y/", "parse \"http://x y/\": invalid character \" \" in host name"},
      {"http://x/%zz", "parse \"http://x/%zz\": invalid URL escape \"%zz\""},
      {"http://x/%4", "parse \"http://x/%4\": invalid URL escape \"%4\""},
      {"http://x/%", "parse \"http://x/%\": invalid URL escape \"%\""},
      {"http://%41/", "parse \"http://%41/\": invalid URL escape \"%41\""},
      {"http://[fe80::1%25%0a]/", "parse \"http://[fe80::1%25%0a]/\": invalid URL escape \"%0a\""},
      {":foo", "parse \":foo\": missing protocol scheme"},
      {"1a:b", "parse \"1a:b\": first path segment in URL cannot contain colon"},
      {"a b:c", "parse \"a b:c\": first path segment in URL cannot contain colon"},
      {"http://x/\n", "parse \"http://x/\\n\": net/url: invalid control character in URL"},
      {"http://x/\x7f", "parse \"http://x/\\x7f\": net/url: invalid control character in URL"},
      {"http://us er@x/", "parse \"http://us er@x/\": net/url: invalid userinfo"},
      {"http://u%zz@x/", "parse \"http://u%zz@x/\": invalid URL escape \"%zz\""},
      {"http://x/p#%zz", "parse \"http://x/p#%zz\": invalid URL escape \"%zz\""},
      // The password never reaches the message.
      {"http://user:secret@[::1/", "parse \"http://user:xxxxx@[::1/\": missing ']' in host"},
      {"http://user:secret@x/%zz", "parse \"http://user:xxxxx@x/%zz\": invalid URL escape \"%zz\""},
  };
  for (const auto& c : cases) {
    Result<URL> r = URL::Parse(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.err().Message(), c.msg) << c.in;
    EXPECT_EQ(r.err()->Kind(), "url.Error") << c.in;
    EXPECT_TRUE(r.err().Inner()) << c.in;
  }
}

TEST(URL, ParseRequestURI) {
  EXPECT_EQ(URL::ParseRequestURI("/a/b?c=d")->Path, "/a/b");
  EXPECT_EQ(URL::ParseRequestURI("//not-a-host/p")->Path, "//not-a-host/p");
  EXPECT_EQ(URL::ParseRequestURI("http://h/p#notafragment")->Path, "/p#notafragment");
  EXPECT_EQ(URL::ParseRequestURI("rel").err().Message(), "parse \"rel\": invalid URI for request");
  EXPECT_EQ(URL::ParseRequestURI("").err().Message(), "parse \"\": empty url");
}

TEST(URL, ComposesFromFields) {
  struct Case {
    URL u;
    const char* text;
  } cases[] = {
      {Make([](URL& u) { u.Scheme = "http"; u.Host = "h"; u.Path = "p"; }), "http://h/p"},
      {Make([](URL& u) { u.Path = "a:b"; }), "./a:b"},
      {Make([](URL& u) { u.Path = "a/b:c"; }), "a/b:c"},
      {Make([](URL& u) { u.Scheme = "http"; u.User = Userinfo::UserPassword("u", "p@s/s"); u.Host = "h"; }), "http://u:p%40s%2Fs@h"},
      {Make([](URL& u) { u.Scheme = "http"; u.User = Userinfo::User("u:x"); u.Host = "h"; }), "http://u%3Ax@h"},
      {Make([](URL& u) { u.Scheme = "http"; u.Host = "h"; u.Path = "/a?b#c"; }), "http://h/a%3Fb%23c"},
      {Make([](URL& u) { u.Scheme = "http"; u.Host = "h"; u.Path = "/a/b"; u.RawPath = "/a%2Fb"; }), "http://h/a%2Fb"},
      // A RawPath that no longer matches Path is ignored.
      {Make([](URL& u) { u.Scheme = "http"; u.Host = "h"; u.Path = "/x"; u.RawPath = "/a%2Fb"; }), "http://h/x"},
      {Make([](URL& u) { u.Scheme = "http"; u.Host = "h"; u.ForceQuery = true; }), "http://h?"},
      {Make([](URL& u) { u.Scheme = "http"; u.Host = "h"; u.RawQuery = "a=1"; u.Fragment = "x y"; }), "http://h?a=1#x%20y"},
      {Make([](URL& u) { u.Scheme = "mailto"; u.Opaque = "a@b"; u.RawQuery = "subject=x"; }), "mailto:a@b?subject=x"},
      {Make([](URL& u) { u.Scheme = "file"; u.Path = "/etc"; }), "file:///etc"},
      {URL{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.u.String(), c.text) << c.text;
  }
}

TEST(URL, HostnameAndPort) {
  struct Case {
    const char* host;
    const char* hostname;
    const char* port;
  } cases[] = {
      {"example.com", "example.com", ""},
      {"example.com:8080", "example.com", "8080"},
      {"example.com:", "example.com", ""},
      {"[::1]:443", "::1", "443"},
      {"[::1]", "::1", ""},
      {"[fe80::1%en0]:80", "fe80::1%en0", "80"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    URL u;
    u.Scheme = "http";
    u.Host = c.host;
    EXPECT_EQ(u.Hostname(), c.hostname) << c.host;
    EXPECT_EQ(u.Port(), c.port) << c.host;
  }
}

TEST(URL, RequestURIAndAbs) {
  EXPECT_EQ(MustParse("http://h").RequestURI(), "/");
  EXPECT_EQ(MustParse("http://h/a%2Fb?x=1").RequestURI(), "/a%2Fb?x=1");
  EXPECT_EQ(MustParse("http://h/?").RequestURI(), "/?");
  EXPECT_EQ(MustParse("mailto:a@b").RequestURI(), "a@b");
  EXPECT_TRUE(MustParse("http://h").IsAbs());
  EXPECT_FALSE(MustParse("/p").IsAbs());
}

TEST(URL, RedactsPasswordsInMessages) {
  URL u = MustParse("https://admin:s3cret@h/api?x=1");
  EXPECT_EQ(u.Redacted(), "https://admin:xxxxx@h/api?x=1");
  EXPECT_EQ(Sprintf("%v|%s|%q", u, u, u),
            "https://admin:xxxxx@h/api?x=1|https://admin:xxxxx@h/api?x=1|\"https://admin:xxxxx@h/api?x=1\"");
  EXPECT_EQ(MustParse("https://admin@h/").Redacted(), "https://admin@h/");
  // The text form itself keeps the password: it is the stored value.
  EXPECT_EQ(u.String(), "https://admin:s3cret@h/api?x=1");
  EXPECT_EQ(&u.AsURL(), &u);
}

TEST(URL, ResolveReference) {
  // The examples of RFC 3986 section 5.4.
  URL base = MustParse("http://a/b/c/d;p?q");
  struct Case {
    const char* ref;
    const char* want;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"https://other/x/../y", "https://other/y"},
      {"//other/a%2Fb", "http://other/a%2Fb"},
  };
  for (const auto& c : cases) {
    Result<URL> r = base.ParseRelative(c.ref);
    ASSERT_TRUE(r.ok()) << c.ref;
    EXPECT_EQ(r->String(), c.want) << c.ref;
  }
  // A redirect to a path keeps the user information and host.
  URL with_user = MustParse("http://u:p@h:81/a/b");
  EXPECT_EQ(with_user.ResolveReference(MustParse("/c")).String(), "http://u:p@h:81/c");
  EXPECT_EQ(MustParse("mailto:a@b").ResolveReference(MustParse("#f")).String(), "mailto:a@b#f");
  EXPECT_FALSE(base.ParseRelative("http://[::1").ok());
}

TEST(URL, QueryValues) {
  Result<Values> r = ParseQuery("a=1&b=2&b=3&c&=e&&d=x+y%21");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->Get("a"), "1");
  EXPECT_EQ((*r)["b"], (std::vector<std::string>{"2", "3"}));
  EXPECT_TRUE(r->Has("c"));
  EXPECT_EQ(r->Get("c"), "");
  EXPECT_EQ(r->Get(""), "e");
  EXPECT_EQ(r->Get("d"), "x y!");
  EXPECT_EQ(r->Get("missing"), "");

  Result<Values> bad = ParseQuery("x=%zz&y=1&z=%");
  EXPECT_EQ(bad.err().Message(), "invalid URL escape \"%zz\"");
  EXPECT_EQ(bad->Get("y"), "1");
  EXPECT_FALSE(bad->Has("x"));
  EXPECT_FALSE(bad->Has("z"));

  Result<Values> semi = ParseQuery("a=1;b=2&c=3");
  EXPECT_EQ(semi.err().Message(), "invalid semicolon separator in query");
  EXPECT_EQ(semi->Get("c"), "3");
  EXPECT_FALSE(semi->Has("a"));

  EXPECT_EQ(MustParse("http://h/?b=2&a=1").Query().Encode(), "a=1&b=2");
}

TEST(URL, EncodeSortsKeys) {
  Values v;
  v.Add("name", "x y");
  v.Add("b", "2");
  v.Add("b", "1");
  v.Set("a", "1&2=3");
  v.Add("\xc3\xa9", "/?#");
  EXPECT_EQ(v.Encode(), "a=1%262%3D3&b=2&b=1&name=x+y&%C3%A9=%2F%3F%23");
  v.Del("b");
  v.Del("name");
  v.Del("\xc3\xa9");
  EXPECT_EQ(v.Encode(), "a=1%262%3D3");
  EXPECT_EQ(Values().Encode(), "");
}

TEST(URL, Escaping) {
  struct Case {
    const char* in;
    const char* query;
    const char* path;
  } cases[] = {
      {"", "", ""},
      {"abc-_.~XYZ09", "abc-_.~XYZ09", "abc-_.~XYZ09"},
      {"a b", "a+b", "a%20b"},
      {"a/b?c&d=e+f", "a%2Fb%3Fc%26d%3De%2Bf", "a%2Fb%3Fc&d=e+f"},
      {"x:y@z;w,v$", "x%3Ay%40z%3Bw%2Cv%24", "x:y@z%3Bw%2Cv$"},
      {"100%", "100%25", "100%25"},
      {"\xc3\xa9", "%C3%A9", "%C3%A9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QueryEscape(c.in), c.query) << c.in;
    EXPECT_EQ(PathEscape(c.in), c.path) << c.in;
    EXPECT_EQ(*QueryUnescape(c.query), c.in) << c.in;
    EXPECT_EQ(*PathUnescape(c.path), c.in) << c.in;
  }
  EXPECT_EQ(*QueryUnescape("a+b%2b"), "a b+");
  EXPECT_EQ(*PathUnescape("a+b"), "a+b");
  EXPECT_EQ(QueryUnescape("%g0").err().Message(), "invalid URL escape \"%g0\"");
  EXPECT_EQ(PathUnescape("ab%").err().Message(), "invalid URL escape \"%\"");
  EXPECT_EQ(QueryUnescape("%\xff\xfe").err().Message(), "invalid URL escape \"%\\xff\\xfe\"");
}

TEST(URL, WritesJSON) {
  EXPECT_EQ(MustParse("https://hooks.example.com/services/T0/B0?a=1&b=<2>").MarshalJSON(),
            "\"https://hooks.example.com/services/T0/B0?a=1\\u0026b=\\u003c2\\u003e\"");
  EXPECT_EQ(URL().MarshalJSON(), "\"\"");
  JsonWriter w;
  w.BeginObject();
  w.Field("URL", MustParse("http://h/p"));
  w.EndObject();
  EXPECT_EQ(w.Take(), R"({"URL":"http://h/p"})");
}

TEST(URL, ReadsJSON) {
  URL u;
  ASSERT_FALSE(u.UnmarshalJSON("\"https://u:p@h:8443/a%2Fb?x=1#top\""));
  EXPECT_EQ(Describe(u), "scheme=https opaque= user=u pass=p host=h:8443 path=/a/b rawpath=/a%2Fb query=x=1 frag=top rawfrag=");
  ASSERT_FALSE(u.UnmarshalJSON("\"http:\\/\\/h\\/\\u00e9\""));
  EXPECT_EQ(u.Path, "/\xc3\xa9");
  EXPECT_EQ(u.String(), "http://h/%C3%A9");
  // A relative reference reads too, and replaces every field.
  ASSERT_FALSE(u.UnmarshalJSON("\"../x?y\""));
  EXPECT_EQ(Describe(u), "scheme= opaque= host= path=../x rawpath= query=y frag= rawfrag=");
}

TEST(URL, ReadEmptyLeavesTheValue) {
  const URL set = MustParse("http://h/p");
  for (const char* in : {"\"\"", "null"}) {
    URL u = set;
    EXPECT_FALSE(u.UnmarshalJSON(in)) << in;
    EXPECT_EQ(u, set) << in;
  }
}

TEST(URL, ReadFailuresLeaveTheValue) {
  struct Case {
    const char* in;
    const char* msg;
  } cases[] = {
      {"5", "json: cannot unmarshal number 5 into value of type string"},
      {"{}", "json: cannot unmarshal object into value of type string"},
      {"[\"http://h\"]", "json: cannot unmarshal array into value of type string"},
      {"\"http://[::1\"", "parse \"http://[::1\": missing ']' in host"},
      {"\"http://h/\\n\"", "parse \"http://h/\\n\": net/url: invalid control character in URL"},
      {"\"http://h", "unexpected end of JSON input"},
  };
  const URL set = MustParse("http://h/p");
  for (const auto& c : cases) {
    URL u = set;
    Err err = u.UnmarshalJSON(c.in);
    ASSERT_TRUE(err) << c.in;
    EXPECT_EQ(err.Message(), c.msg) << c.in;
    EXPECT_EQ(u, set) << c.in;
  }
}
