/*
 * Unit tests pinning the observable behaviour of the error record: message rendering for each
 * placeholder count, deriving without touching catalogue records, chain matching and extraction,
 * the HTTP status catalogue, the formatting verbs, stack capture and the JSON round trip. Most
 * cases compare exact strings, so a change to a format or sentinel text shows up here first.
 */
#include "errors/error.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "errors/sentinels.hpp"

using namespace tes;
using namespace tes::errors;

namespace {

// Unwraps an Err to the record it holds; a non-record value fails the test through EXPECT_NE, but
// the dereference still follows, so callers only pass values known to be records.
const Error& Rec(const Err& e) {
  const Error* r = dynamic_cast<const Error*>(e.get());
  EXPECT_NE(r, nullptr);
  return *r;
}

}  // namespace

// One row per Message path: empty record, ID fallback, zero, one, two and three placeholders,
// WithStack's empty text, a wrapped runtime record and free messages containing percent signs.
TEST(ErrorMessage, Table) {
  Error empty;
  Error emptyWithCauses;
  emptyWithCauses.WithCause(core::PlainError("a"), core::PlainError("b"));
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {empty.Message(), "runtime error"},
      {emptyWithCauses.Message(), "runtime error\nCaused by:\n\ta\n\tb"},
      {Error(0, "only.id", "").Message(), "only.id"},
      {HTTPBadRequest.WithStack().Message(), "Bad Request. "},
      {NotFound.With("tenant", "abc").Message(), "tenant abc Not Found"},
      {ArgumentMissing.With("URL").Message(), "Argument URL is missing"},
      {ArgumentInvalid.With("payload").Message(), "Argument payload is invalid (value: <nil>)"},
      {ArgumentExpected.With("x", 5).Message(), "Argument x is invalid (value: 5, expected: %!v(MISSING))"},
      {WithStack(core::PlainError("boom")).Message(), "error.runtime\nCaused by:\n\tboom"},
      {Wrapf(HTTPStatusRequestTimeout.WithStack(), "Giving up after %d attempts", 5).Message(),
       "Giving up after 5 attempts\nCaused by:\n\tRequest Timeout"},
      {Errorf("bad path %s", "/a%20b").Message(), "bad path /a%20b"},
      {New("plain").Message(), "plain"},
  };
  // Three placeholders with two arguments renders the third as "%!v(MISSING)", and a nil Value
  // renders as "<nil>"; both strings are pinned by the table above.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Nested causes are not indented further: each level's message simply continues with its own
// "Caused by:" line.
TEST(ErrorMessage, NestedCausesKeepTheirOwnLines) {
  Err inner = Wrap(core::PlainError("disk full"), "write failed");
  Err outer = Wrap(inner, "save failed");
  EXPECT_EQ(outer.Message(), "save failed\nCaused by:\n\twrite failed\nCaused by:\n\tdisk full");
}

// With must change only the copy: the catalogue record ArgumentInvalid keeps an empty What and an
// empty stack afterwards.
TEST(ErrorDerive, WithKeepsReceiverAndValue) {
  Error base = ArgumentInvalid;
  base.Value = core::Value("kept");
  Err e = base.With("name");
  EXPECT_EQ(Rec(e).Value, core::Value("kept"));
  EXPECT_EQ(Rec(e).What, "name");
  EXPECT_FALSE(Rec(e).Stack.empty());
  EXPECT_TRUE(ArgumentInvalid.What.empty());
  EXPECT_TRUE(ArgumentInvalid.Stack.empty());
  // With given two values stores only the first, so Value becomes 1 and the 2 is dropped.
  EXPECT_EQ(Rec(ArgumentInvalid.With("n", 1, 2)).Value, core::Value(1));
}

// Every deriving helper returns no error when handed no error, and WithCause skips none values,
// leaving one cause out of two arguments.
TEST(ErrorDerive, NoErrorStaysNoError) {
  EXPECT_FALSE(NotFound.Wrap(Err()));
  EXPECT_FALSE(WithStack(Err()));
  EXPECT_FALSE(Wrap(Err(), "x"));
  EXPECT_FALSE(Wrapf(Err(), "x %d", 1));
  EXPECT_FALSE(WithMessage(Err(), "x"));
  Error agg;
  EXPECT_FALSE(agg.AsError());
  agg.WithCause(Err(), core::PlainError("one"));
  ASSERT_TRUE(agg.AsError());
  EXPECT_EQ(agg.Causes.size(), 1u);
}

TEST(ErrorMatch, ChainOfFirstCauses) {
  EXPECT_TRUE(Is(New("x"), RuntimeError));
  EXPECT_TRUE(Is(Errorf("x %d", 1), RuntimeError));
  // 451 resolves to the record whose ID equals HTTPServiceUnavailable's, and Is compares IDs, so
  // the match holds even though the codes differ.
  EXPECT_TRUE(Is(FromHTTPStatusCode(451), HTTPServiceUnavailable));
  EXPECT_TRUE(Is(FromHTTPStatusCode(428), HTTPStatusPreconditionRequired));
  EXPECT_FALSE(Is(FromHTTPStatusCode(404), HTTPServiceUnavailable));
  Err timeout = Wrapf(HTTPStatusRequestTimeout.WithStack(), "Giving up after %d attempts", 5);
  EXPECT_TRUE(Is(timeout, HTTPStatusRequestTimeout));

  Error agg;
  agg.WithCause(NotFound.With("a"), Unauthorized.WithStack());
  Err all = agg.AsError();
  // The aggregate's first cause is NotFound, so that is the only cause Is can reach; Unauthorized,
  // the second cause, is not matched.
  EXPECT_TRUE(Is(all, NotFound));
  EXPECT_FALSE(Is(all, Unauthorized));
  EXPECT_TRUE(Is(all, Error()));  // an empty target matches any record

  // Foreign failures are matched by identity, also inside a record's chain.
  Err eof = core::EndOfStream();
  // core::EndOfStream() is compared by identity: the same value matches inside the wrap, a
  // different failure with the same text does not.
  EXPECT_TRUE(Is(JSONUnmarshalError.Wrap(eof), eof));
  EXPECT_FALSE(Is(JSONUnmarshalError.Wrap(core::PlainError("EOF")), eof));
  // A foreign failure wrapping a record.
  Err foreign = core::MakeError("io.Wrapped", "wrapped", NotFound.With("x"));
  // Matching passes through a foreign wrapper because its Inner() leads to the record it was built
  // with.
  EXPECT_TRUE(Is(foreign, NotFound));
}

// The chain is the runtime record from Wrap followed by the NotFound record, so an empty slot
// stops at the runtime record while a NotFound slot reaches the deeper one.
TEST(ErrorMatch, As) {
  Err chain = Wrap(NotFound.With("tenant", "t1"), "lookup failed");
  std::optional<Error> slot;
  ASSERT_TRUE(As(chain, slot));
  EXPECT_EQ(slot->ID, "error.runtime");  // an empty slot takes the first record
  std::optional<Error> typed = NotFound;
  ASSERT_TRUE(As(chain, typed));
  EXPECT_EQ(typed->What, "tenant");
  // A slot filled with an ID not in the chain makes As fail and is left holding its original
  // record.
  std::optional<Error> other = Unauthorized;
  EXPECT_FALSE(As(chain, other));
  EXPECT_EQ(other->ID, "error.unauthorized");
}

// 302 has no catalogue entry and gets the generated "error.http.302" record; 404 returns the
// catalogue copy with a fresh stack; the list size guards the catalogue against silent additions
// or removals.
TEST(ErrorHTTP, FromStatusCode) {
  Err e = FromHTTPStatusCode(302);
  EXPECT_EQ(Rec(e).Code, 302);
  EXPECT_EQ(Rec(e).ID, "error.http.302");
  EXPECT_EQ(e.Message(), "HTTP Status 302");
  Err nf = FromHTTPStatusCode(404);
  EXPECT_EQ(Rec(nf).ID, "error.http.notfound");
  EXPECT_FALSE(Rec(nf).Stack.empty());
  EXPECT_EQ(HTTPSentinels().size(), 41u);
  EXPECT_EQ(FromHTTPStatusCode(418).Message(), "I'm a teapot");
}

// Pins each verb: %s and %v give the message, %q a quoted and escaped message, an unknown verb
// nothing, and %+v the message followed by stack frames from this file.
TEST(ErrorForms, TextVerbs) {
  Err e = Wrap(core::PlainError("inner\tpart"), "outer");
  EXPECT_EQ(core::Sprintf("%s", e), "outer\nCaused by:\n\tinner\tpart");
  EXPECT_EQ(core::Sprintf("%v", e), e.Message());
  EXPECT_EQ(core::Sprintf("%q", e), "\"outer\\nCaused by:\\n\\tinner\\tpart\"");
  EXPECT_EQ(core::Sprintf("%d", e), "");
  std::string plus = core::Sprintf("%+v", e);
  EXPECT_EQ(plus.rfind(e.Message(), 0), 0u);
  EXPECT_NE(plus.find("error_test.cpp:"), std::string::npos) << plus;
  // NotFound has two placeholders and no What or Value, hence the leading " <nil>" in its message,
  // and no stack lines follow.
  EXPECT_EQ(core::Sprintf("%+v", NotFound), " <nil> Not Found");  // no stack: message only
}

// The debug form lists only set fields; causes keep their order, a foreign cause shown as its
// quoted message, and each entry, the last included, is followed by ", ".
TEST(ErrorForms, DebugForm) {
  Error rec = NotFound;
  rec.What = "tenant";
  rec.Value = core::Value("abc");
  rec.WithCause(core::PlainError("foreign"), Unauthorized.WithoutStack());
  EXPECT_EQ(core::Sprintf("%#v", rec),
            "errors.Error{Code: 404, ID: \"error.notfound\", Text: \"%s %s Not Found\", What: \"tenant\", "
            "Value: \"abc\", Causes: {\"foreign\", errors.Error{Code: 401, ID: \"error.unauthorized\", Text: "
            "\"Invalid Credentials\"}, }}");
  std::string withStack = core::Sprintf("%#v", NotFound.WithStack());
  EXPECT_NE(withStack.find(", Stack: {"), std::string::npos);
}

// Frame 0 of every deriving helper (With, Errorf, Wrapf, FromHTTPStatusCode) must be this test
// function; a changed skip count in any helper shifts it and fails here.
TEST(ErrorStack, StartsAtTheCaller) {
  Err e = NotFound.With("x");
  const auto& stack = Rec(e).Stack;
  ASSERT_FALSE(stack.empty());
  EXPECT_LE(stack.size(), 32u);
  EXPECT_NE(stack[0].FuncName().find("ErrorStack_StartsAtTheCaller"), std::string::npos) << stack[0].FuncName();
  EXPECT_NE(stack[0].Filepath().find("errors/error_test.cpp"), std::string::npos);
  EXPECT_GT(stack[0].Line(), 0);
  // Frame verbs: %s gives the file's base name, %d the line, %v both, and %+s the function and
  // full path on two lines.
  EXPECT_EQ(core::Sprintf("%s", stack[0]), "error_test.cpp");
  EXPECT_EQ(core::Sprintf("%d", stack[0]), std::to_string(stack[0].Line()));
  EXPECT_EQ(core::Sprintf("%v", stack[0]), "error_test.cpp:" + std::to_string(stack[0].Line()));
  EXPECT_EQ(core::Sprintf("%+s", stack[0]), stack[0].FuncName() + "\n\t" + stack[0].Filepath());
  EXPECT_EQ(stack[0].MarshalText(),
            stack[0].FuncName() + " " + stack[0].Filepath() + ":" + std::to_string(stack[0].Line()));
  EXPECT_EQ(stack[0].MarshalJSON().rfind("{\"func\":", 0), 0u);

  Err f = Errorf("x %d", 1);
  EXPECT_NE(Rec(f).Stack[0].FuncName().find("ErrorStack_StartsAtTheCaller"), std::string::npos);
  Err w = Wrapf(core::PlainError("p"), "x %d", 1);
  EXPECT_NE(Rec(w).Stack[0].FuncName().find("ErrorStack_StartsAtTheCaller"), std::string::npos);
  Err h = FromHTTPStatusCode(500);
  EXPECT_NE(Rec(h).Stack[0].FuncName().find("ErrorStack_StartsAtTheCaller"), std::string::npos);
}

TEST(ErrorStack, UnresolvableFrame) {
  StackFrame f(1);
  EXPECT_EQ(f.FuncName(), "unknown");
  EXPECT_EQ(f.Filepath(), "unknown");
  EXPECT_EQ(f.Line(), 0);
  EXPECT_EQ(f.MarshalText(), "unknown");
  EXPECT_EQ(core::Sprintf("%v", f), "unknown:0");
  EXPECT_EQ(core::Sprintf("%n", f), "unknown");
  StackTrace t;
  t.push_back(f);
  t.push_back(f);
  // Trace verbs: %s and %v use a bracketed, space-separated list, %#v braces with commas, and %+v
  // a two-line block per frame.
  EXPECT_EQ(core::Sprintf("%s", t), "[unknown unknown]");
  EXPECT_EQ(core::Sprintf("%v", t), "[unknown:0 unknown:0]");
  EXPECT_EQ(core::Sprintf("%#v", t), "{unknown:0, unknown:0}");
  EXPECT_EQ(core::Sprintf("%+v", t), "\nunknown\n\tunknown:0\nunknown\n\tunknown:0");
}

TEST(ErrorJSON, WriteForms) {
  EXPECT_EQ(*NotFound.MarshalJSON(), R"({"type":"error","code":404,"id":"error.notfound","text":"%s %s Not Found"})");
  Error one = Rec(NotFound.With("tenant", "a<b"));
  one.WithCause(core::PlainError("plain"));
  EXPECT_EQ(*one.MarshalJSON(),
            R"({"type":"error","code":404,"id":"error.notfound","text":"%s %s Not Found","what":"tenant","value":"a\u003cb",)"
            R"("cause":{"type":"error","code":500,"id":"error.runtime","text":"plain"}})");
  // An aggregate with no code, ID or text writes only "type" and its causes; the foreign
  // json.SyntaxError cause becomes a runtime record with its kind appended to the ID.
  Error two;
  two.WithCause(core::MakeError("json.SyntaxError", "bad"), NotFound.WithStack());
  EXPECT_EQ(*two.MarshalJSON(),
            R"({"type":"error","causes":[{"type":"error","code":500,"id":"error.runtime.json.SyntaxError","text":"bad"},)"
            R"({"type":"error","code":404,"id":"error.notfound","text":"%s %s Not Found"}]})");
}

TEST(ErrorJSON, RoundTrip) {
  Error src = Rec(ArgumentExpected.With("port", 80));
  src.WithCause(NotFound.With("a", "b"), Unauthorized.WithStack());
  std::string json = *src.MarshalJSON();
  Error back;
  ASSERT_FALSE(back.UnmarshalJSON(json));
  EXPECT_EQ(back.Code, src.Code);
  EXPECT_EQ(back.ID, src.ID);
  EXPECT_EQ(back.Text, src.Text);
  EXPECT_EQ(back.What, src.What);
  // JSON numbers are read back as doubles, so the port value 80 returns as 80.0.
  EXPECT_EQ(back.Value, core::Value(80.0));
  ASSERT_EQ(back.Causes.size(), 2u);
  EXPECT_EQ(back.Causes[0].Message(), "a b Not Found");
  EXPECT_TRUE(back.Stack.empty());
  // Writing the read record yields the same bytes, which proves that no written field is lost in
  // the round trip.
  EXPECT_EQ(*back.MarshalJSON(), json);
  // "causes" are read first, then "cause".
  Error mixed;
  ASSERT_FALSE(mixed.UnmarshalJSON(R"({"TYPE":"error","cause":{"type":"error","id":"c"},"causes":[{"type":"error","id":"a"}]})"));
  ASSERT_EQ(mixed.Causes.size(), 2u);
  EXPECT_EQ(Rec(mixed.Causes[0]).ID, "a");
  EXPECT_EQ(Rec(mixed.Causes[1]).ID, "c");
}

// Each payload fails at a different step: wrong kind, missing kind, a cause without kind, a
// mistyped field, a non-object and truncated syntax; all must be JSONUnmarshalError and must leave
// the record untouched.
TEST(ErrorJSON, ReadFailuresLeaveRecordUnchanged) {
  struct Case {
    const char* json;
    const char* found;  // nullptr: not an InvalidType failure
  } cases[] = {
      {R"({"type":"warning","id":"x"})", "warning"},
      {R"({"id":"x"})", ""},
      {R"({"type":"error","cause":{"id":"x"}})", nullptr},
      {R"({"type":"error","code":"x"})", nullptr},
      {R"([1,2])", nullptr},
      {R"({"type":)", nullptr},
  };
  for (const auto& c : cases) {
    Error rec = NotFound;
    Err err = rec.UnmarshalJSON(c.json);
    ASSERT_TRUE(err) << c.json;
    EXPECT_TRUE(Is(err, JSONUnmarshalError)) << c.json;
    EXPECT_EQ(rec.ID, "error.notfound");
    if (c.found != nullptr) {
      std::optional<Error> slot = InvalidType;
      // Only the kind checks yield InvalidType as the wrapped cause, with What set to the found
      // kind ("" when absent) and Value "error".
      ASSERT_TRUE(As(Rec(err).Unwrap(), slot)) << c.json;
      EXPECT_EQ(slot->What, c.found);
      EXPECT_EQ(slot->Value, core::Value("error"));
      EXPECT_EQ(Rec(err).Unwrap().Message(), std::string("Invalid Type ") + c.found + ", expected: error");
    }
  }
}
