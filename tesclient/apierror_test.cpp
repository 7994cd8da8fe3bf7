// The service's error document: its text forms, its matching and its JSON reading, and
// the choice between it and the request layer's error.
#include "tesclient/apierror.hpp"

#include <gtest/gtest.h>

#include "errors/sentinels.hpp"

namespace tes::tesclient {
namespace {

// Only Code, ID and Message are set; the other fields keep their defaults.
APIError Doc(int64_t code, std::string id, std::string message) {
  APIError e;
  e.Code = code;
  e.ID = std::move(id);
  e.Message = std::move(message);
  return e;
}

TEST(APIError, Text) {
  struct Case {
    int64_t code;
    const char* id;
    const char* want;
  } cases[] = {
      {404, "I", "M (404 I)"}, {0, "I", "M (I)"}, {404, "", "M (404)"}, {0, "", "M"}, {-3, "", "M"}, {-3, "I", "M (I)"},
  };
  for (const auto& c : cases) {
    // The error value's Message must match the document's own text.
    EXPECT_EQ(Doc(c.code, c.id, "M").Error(), c.want) << c.code << " " << c.id;
    EXPECT_EQ(Doc(c.code, c.id, "M").AsError().Message(), c.want);
  }
  // With nothing set, neither the message nor the parentheses appear.
  EXPECT_EQ(APIError().Error(), "");
}

TEST(APIError, Verbs) {
  APIError e = Doc(400, "error.x", "bad \"thing\"");
  EXPECT_EQ(core::Sprintf("%s", e), "bad \"thing\" (400 error.x)");
  // Quoting escapes the inner quotes of the whole text.
  EXPECT_EQ(core::Sprintf("%q", e), R"q("bad \"thing\" (400 error.x)")q");
  EXPECT_EQ(core::Sprintf("%v", e), "bad \"thing\" (400 error.x)");
  EXPECT_EQ(core::Sprintf("%+v", e), "bad \"thing\" (400 error.x)");
  // An unsupported verb gives empty output rather than an error marker.
  EXPECT_EQ(core::Sprintf("%d", e), "");
  e.Cause = "root";
  e.Stack = {"f1 a.go:1", "f2 b.go:2"};
  EXPECT_EQ(core::Sprintf("%s", e), "bad \"thing\" (400 error.x)");
  // With no '+', the stack stays hidden even when it is set.
  EXPECT_EQ(core::Sprintf("%v", e), "bad \"thing\" (400 error.x), \nCause: root");
  EXPECT_EQ(core::Sprintf("%+v", e),
            "bad \"thing\" (400 error.x), \nCause: root, \nStack: \n  f1 a.go:1\n  f2 b.go:2\n");
  // The same through the error value.
  EXPECT_EQ(core::Sprintf("%+v", e.AsError()), core::Sprintf("%+v", e));
}

TEST(APIError, Matching) {
  struct Case {
    int64_t code;
    bool not_found;
    bool unauthorized;
  } cases[] = {{401, false, true}, {404, true, false}, {405, true, false}, {400, false, false}, {500, false, false}};
  // Each code is checked through the document's own Is and through errors::Is on its error value,
  // so CatalogueView and APIError::Is must agree.
  for (const auto& c : cases) {
    APIError e = Doc(c.code, "id", "m");
    core::Err err = e.AsError();
    EXPECT_EQ(e.Is(errors::NotFound), c.not_found) << c.code;
    EXPECT_EQ(e.Is(errors::HTTPNotFound), c.not_found) << c.code;
    EXPECT_EQ(e.Is(errors::Unauthorized), c.unauthorized) << c.code;
    EXPECT_EQ(e.Is(errors::HTTPUnauthorized), c.unauthorized) << c.code;
    // Chain matching from outside sees the same.
    EXPECT_EQ(errors::Is(err, errors::NotFound), c.not_found) << c.code;
    EXPECT_EQ(errors::Is(err, errors::HTTPNotFound), c.not_found) << c.code;
    EXPECT_EQ(errors::Is(err, errors::Unauthorized), c.unauthorized) << c.code;
    EXPECT_EQ(errors::Is(err, errors::HTTPUnauthorized), c.unauthorized) << c.code;
    // 400 and 500 map to no catalogue entry, so nothing matches.
    EXPECT_FALSE(errors::Is(err, errors::HTTPBadRequest));
    // Wrapped as a cause, it is still found.
    core::Err wrapped = errors::AsRecord(errors::ArgumentInvalid.With("storage", "s"))->Wrap(err);
    EXPECT_EQ(errors::Is(wrapped, errors::HTTPNotFound), c.not_found) << c.code;
    // Two lookups return the same address, so the pointer refers to the held failure and not to a
    // fresh copy.
    EXPECT_EQ(AsAPIError(wrapped), AsAPIError(wrapped));
    ASSERT_NE(AsAPIError(wrapped), nullptr);
    EXPECT_EQ(AsAPIError(wrapped)->Code, c.code);
  }
  // A target that is itself a document: the same code, identifier and message.
  APIError a = Doc(409, "error.c", "conflict");
  EXPECT_TRUE(a.Is(Doc(409, "error.c", "conflict").AsError()));
  EXPECT_FALSE(a.Is(Doc(409, "error.c", "other").AsError()));
  EXPECT_FALSE(a.Is(Doc(400, "error.c", "conflict").AsError()));
  // An empty error matches nothing, even without a status match.
  EXPECT_FALSE(a.Is(core::Err()));
  // A target whose own chain leads to the entry matches too.
  EXPECT_TRUE(Doc(404, "", "").Is(errors::Wrap(errors::HTTPNotFound.WithStack(), "lost")));
  // A chain that holds no document gives nullptr.
  EXPECT_EQ(AsAPIError(core::PlainError("x")), nullptr);
}

TEST(APIError, ReadsTheDocument) {
  APIError e;
  ASSERT_FALSE(e.UnmarshalJSON(
      R"({"http_status":404,"id":"error.notfound","error":"tenant x Not Found","what":"tenant","value":"x",)"
      R"("stack":["s1"],"cause":"c","other":1})"));
  EXPECT_EQ(e.Code, 404);
  EXPECT_EQ(e.ID, "error.notfound");
  EXPECT_EQ(e.Message, "tenant x Not Found");
  EXPECT_EQ(e.What, "tenant");
  EXPECT_EQ(e.Value, "x");
  EXPECT_EQ(e.Stack, std::vector<std::string>{"s1"});
  EXPECT_EQ(e.Cause, "c");
  // Keys without regard to letter case; the status as a string of digits.
  APIError f;
  // The upper-case key names still fill the fields, and the status "405" is read from a string.
  ASSERT_FALSE(f.UnmarshalJSON(R"({"HTTP_STATUS":"405","Error":"Method Not Allowed"})"));
  EXPECT_EQ(f.Code, 405);
  EXPECT_EQ(f.Message, "Method Not Allowed");
  // Failures leave the record unchanged.
  for (const char* bad : {R"({"http_status":"abc"})", R"({"http_status":4.5})", R"({"error":5})", R"({"stack":"s"})",
                          "[1]", "\"x\"", "{"}) {
    // Each bad input starts from a fully filled copy, so any partial write would show as a
    // difference from e.
    APIError g = e;
    core::Err err = g.UnmarshalJSON(bad);
    ASSERT_TRUE(err) << bad;
    EXPECT_TRUE(errors::Is(err, errors::JSONUnmarshalError)) << bad;
    // This covers a wrong status type, a non-integer status, wrong field types, a non-object root
    // and truncated JSON.
    EXPECT_EQ(g, e) << bad;
  }
}

TEST(ErrorFromResponse, ChoosesTheDocumentWhenThereIsOne) {
  core::Err failure = errors::FromHTTPStatusCode(404);
  auto content = [](std::string body) { return std::optional<request::Content>(request::ContentWithData(request::Bytes(body))); };
  // With no error, there is no error even when the body holds a document.
  EXPECT_FALSE(errorFromResponse(core::Err(), content("{}")));
  // With no content, the original error comes back unchanged.
  EXPECT_EQ(errorFromResponse(failure, std::nullopt), failure);
  struct Case {
    const char* body;
    bool document;
    const char* text;
  } cases[] = {
      {"<html>not found</html>", false, ""},
      {"", false, ""},
      {"[1,2]", false, ""},
      {"null", false, ""},
      {"\"text\"", false, ""},
      {R"({"http_status":"x"})", false, ""},
      {"{}", true, ""},
      {R"({"unrelated":true})", true, ""},
      {R"({"http_status":404,"id":"error.notfound","error":"gone"})", true, "gone (404 error.notfound)"},
  };
  for (const auto& c : cases) {
    core::Err got = errorFromResponse(failure, content(c.body));
    // A body that is not a document must return the very same error value.
    if (!c.document) {
      EXPECT_EQ(got, failure) << c.body;
      continue;
    }
    const APIError* api = AsAPIError(got);
    ASSERT_NE(api, nullptr) << c.body;
    // Empty documents such as {} still replace the error, and their message is "".
    EXPECT_EQ(got.Message(), c.text) << c.body;
  }
}

}  // namespace
}  // namespace tes::tesclient
