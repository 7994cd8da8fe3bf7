/*
 * Implements the error record declared in errors/error.hpp: rendering its message and debug forms,
 * deriving copies with a fresh or empty stack, walking cause chains to match or extract records,
 * and converting records to and from JSON. Deriving operations copy the receiver, change the copy
 * and hand it out as a shared const record inside an Err, so catalogue records never change.
 * Chains are followed through Inner(), which for a record is its first cause; Is, As and AsRecord
 * all use that walk. Stack capture counts frames, so each entry point adds its own frames to the
 * skip it passes on.
 */
#include "errors/error.hpp"

#include "core/json.hpp"
#include "errors/sentinels.hpp"

namespace tes::errors {

const std::string VERSION = "0.3.2";

namespace {

// The identifier shared by every record built by NewRuntime, WrapRuntime and WithStack; it is also
// RuntimeError's ID, so Is matches all of them against that sentinel.
constexpr std::string_view kRuntimeID = "error.runtime";

// A runtime record made from a free message: its Text is not a format.
bool IsFreeMessage(const Error& e) { return e.ID == kRuntimeID && e.What.empty() && e.Value.IsNil(); }

// Every derived record is stored behind a shared pointer to const, so an Err never lets its holder
// change the record.
std::shared_ptr<const Error> Share(Error e) { return std::make_shared<const Error>(std::move(e)); }

}  // namespace

// The stack is never part of this text; only Format with %+v lists frames.
std::string Error::Message() const {
  std::string out;
  // The placeholder count decides how many arguments go to Appendf: "%s %s Not Found" counts 2 and
  // receives What and Value.
  size_t percents = core::CountPercent(Text);
  // With no placeholders, or for free-message runtime records, the text is used as it stands; an
  // empty Text falls back to the ID, and a record with neither reads "runtime error".
  if (percents == 0 || IsFreeMessage(*this)) {
    if (!Text.empty()) {
      out = Text;
    } else if (!ID.empty()) {
      out = ID;
    } else {
      out = "runtime error";
    }
  } else if (percents == 1) {
    // One placeholder receives only What; HTTPBadRequest with empty What gives "Bad Request. ".
    core::Appendf(out, Text, What);
  } else {
    // Only two arguments are ever passed, so a third placeholder (as in ArgumentExpected) is left
    // to Appendf's missing-argument rendering.
    core::Appendf(out, Text, What, Value);
  }
  // Each cause contributes its whole message on one "\n\t" line; a nested record's own "Caused
  // by:" lines follow unindented, as in "save failed\nCaused by:\n\twrite failed\nCaused
  // by:\n\tdisk full".
  if (!Causes.empty()) {
    out.append("\nCaused by:");
    for (const auto& cause : Causes) {
      out.append("\n\t");
      out.append(cause.Message());
    }
  }
  return out;
}

// Shared body of the With template. A null value keeps the receiver's Value, so With("name") on a
// record that already carries a value keeps it.
Err Error::WithValues(std::string_view what, const core::Value* value, int skip) const {
  Error copy = *this;
  copy.What = std::string(what);
  if (value != nullptr) copy.Value = *value;
  // One frame for this function plus skip frames of the callers that forward here, so With's
  // capture (skip 1) starts at the code that called With.
  copy.Stack.Initialize(1 + skip);
  return Err(Share(std::move(copy)));
}

Err Error::Wrap(const Err& err) const {
  // Wrapping no error yields no error, so call sites can wrap a result unconditionally.
  if (!err) return Err();
  Error copy = *this;
  copy.Causes.push_back(err);
  // Skips only this function, so frame 0 is the caller of Wrap.
  copy.Stack.Initialize(1);
  return Err(Share(std::move(copy)));
}

Err Error::WithStack() const {
  Error copy = *this;
  copy.Stack.Initialize(1);
  return Err(Share(std::move(copy)));
}

Err Error::WithoutStack() const {
  Error copy = *this;
  copy.Stack.clear();
  return Err(Share(std::move(copy)));
}

Err Error::AsError() const {
  // A default-constructed aggregate stays "no error" until a cause, ID or Text is added; What and
  // Value alone do not make it an error.
  if (ID.empty() && Text.empty() && Causes.empty()) return Err();
  return Err(Share(*this));
}

// Only a record target can match here; identity matching of foreign failures is done by the free
// Is that walks the chain.
bool Error::Is(const Err& target) const {
  const auto* rec = dynamic_cast<const Error*>(target.get());
  return rec != nullptr && Is(*rec);
}

bool Error::As(std::optional<Error>& slot) const {
  // An empty slot accepts any record; a filled slot acts as a filter by ID and is overwritten with
  // the whole matching record.
  if (slot && slot->ID != ID) return false;
  slot = *this;
  return true;
}

std::string Error::DebugString() const {
  std::string out;
  core::Appendf(out, "errors.Error{Code: %d, ID: \"%s\", Text: \"%s\"", Code, ID, Text);
  if (!What.empty()) core::Appendf(out, ", What: \"%s\"", What);
  if (!Value.IsNil()) core::Appendf(out, ", Value: %#v", Value);
  // Record causes nest their own debug form, other failures appear as their quoted message; every
  // entry, the last included, is followed by ", ".
  if (!Causes.empty()) {
    out.append(", Causes: {");
    for (const auto& cause : Causes) {
      if (const auto* rec = dynamic_cast<const Error*>(cause.get())) {
        out.append(rec->DebugString());
        out.append(", ");
      } else {
        out.push_back('"');
        out.append(cause.Message());
        out.append("\", ");
      }
    }
    out.push_back('}');
  }
  if (!Stack.empty()) core::Appendf(out, ", Stack: %#v", Stack);
  out.push_back('}');
  return out;
}

// Verbs other than s, q and v append nothing, so "%d" of a record renders as an empty string.
void Error::Format(std::string& out, const core::FmtSpec& spec) const {
  switch (spec.verb) {
    case 's':
      out.append(Message());
      return;
    case 'q':
      core::AppendQuoted(out, Message());
      return;
    case 'v':
      if (spec.sharp) {
        out.append(DebugString());
        return;
      }
      out.append(Message());
      if (spec.plus) {
        for (const auto& frame : Stack) {
          std::string func = frame.FuncName();
          core::Appendf(out, "\n%s\n\t%s:%d", func, frame.Filepath(), frame.Line());
        }
      }
      return;
    default:
      return;
  }
}

// Zero and empty fields are omitted, so reading the output back restores them to the same
// defaults; "type" is always written because UnmarshalJSON requires it.
void Error::WriteJSON(core::JsonWriter& w) const {
  w.BeginObject();
  w.Field("type", "error");
  if (Code != 0) w.Field("code", Code);
  if (!ID.empty()) w.Field("id", ID);
  if (!Text.empty()) w.Field("text", Text);
  if (!What.empty()) w.Field("what", What);
  if (!Value.IsNil()) {
    w.Key("value");
    Value.WriteJSON(w);
  }
  auto writeCause = [&](const Err& cause) {
    // A cause whose chain holds a record keeps its own form; any other failure is written
    // as a runtime record carrying its message.
    if (AsRecord(cause) != nullptr) {
      cause->WriteJSON(w);
      return;
    }
    // A foreign failure with no record in its chain is written as a 500 runtime record whose text
    // is its message; a non-plain failure also appends its kind to the ID, e.g.
    // "error.runtime.json.SyntaxError".
    Error runtime(500, std::string(kRuntimeID), cause.Message());
    if (!cause->IsPlain()) {
      runtime.ID += ".";
      runtime.ID += cause->Kind();
    }
    runtime.WriteJSON(w);
  };
  // One cause is written under "cause", two or more as an array under "causes"; no causes writes
  // neither key.
  if (Causes.size() == 1) {
    w.Key("cause");
    writeCause(Causes.front());
  } else if (Causes.size() > 1) {
    w.Key("causes");
    w.BeginArray();
    for (const auto& cause : Causes) writeCause(cause);
    w.EndArray();
  }
  w.EndObject();
}

core::Result<std::string> Error::MarshalJSON() const {
  core::JsonWriter w;
  WriteJSON(w);
  return w.Take();
}

Err Error::UnmarshalJSON(std::string_view json) {
  core::JsonDoc doc;
  // Syntax failures come back wrapped in JSONUnmarshalError, so callers can test Is(err,
  // JSONUnmarshalError) for every read failure.
  if (Err err = doc.ParseView(json)) return JSONUnmarshalError.Wrap(err);
  return UnmarshalJSON(doc.Root());
}

Err Error::UnmarshalJSON(const core::JsonValue& v) {
  // Null is let through here but then fails the "type" check below with an empty found type;
  // arrays, strings and numbers fail at once.
  if (!v.IsNull() && !v.IsObject()) return JSONUnmarshalError.Wrap(core::JsonTypeError(v, "errors.Error"));
  std::string type;
  // Everything is decoded into locals and copied into *this only after all checks pass, which is
  // what leaves the record unchanged on any failure.
  Error parsed;
  Err first;
  std::optional<Error> cause;
  std::vector<Error> causes;
  if (v.IsObject()) {
    // DecodeField is given the same failure slot for every field, and the slot is checked once
    // after all fields are read.
    core::DecodeField(v, "type", type, first);
    core::DecodeField(v, "code", parsed.Code, first);
    core::DecodeField(v, "id", parsed.ID, first);
    core::DecodeField(v, "text", parsed.Text, first);
    core::DecodeField(v, "what", parsed.What, first);
    if (auto value = v.Find("value")) parsed.Value = core::Value::FromJSON(*value);
    core::DecodeField(v, "cause", cause, first);
    core::DecodeField(v, "causes", causes, first);
  }
  if (first) return JSONUnmarshalError.Wrap(first);
  // A missing "type" leaves type empty, so both a missing and a wrong kind produce InvalidType
  // with What set to the found kind and Value "error".
  if (type != "error") return JSONUnmarshalError.Wrap(InvalidType.With(type, "error"));
  // Entries of "causes" are placed before the single "cause", so a payload carrying both keeps
  // that order. Read causes get no stack, since none is written.
  for (auto& c : causes) parsed.Causes.push_back(Err(Share(std::move(c))));
  if (cause) parsed.Causes.push_back(Err(Share(std::move(*cause))));
  *this = std::move(parsed);
  return Err();
}

Error NewSentinel(int64_t code, std::string id, std::string message) {
  return Error(code, std::move(id), std::move(message));
}

Err NewRuntime(std::string text, int skip) {
  Error e(500, std::string(kRuntimeID), std::move(text));
  // One frame for this function plus the caller-supplied skip; New and Errorf pass 1 so their own
  // frame is skipped too.
  e.Stack.Initialize(1 + skip);
  return Err(Share(std::move(e)));
}

Err New(std::string message) {
  Err e = NewRuntime(std::move(message), 1);
  // Keeps New's frame on the stack when NewRuntime runs, so the skip count of 1 still lands on
  // New's caller.
  TES_ERRORS_NO_TAIL_CALL();
  return e;
}

// Backs Wrap, Wrapf and WithMessage; the wrapped error becomes the only cause and thus the next
// link for Is and As.
Err WrapRuntime(const Err& err, std::string message, int skip) {
  if (!err) return Err();
  Error e(500, std::string(kRuntimeID), std::move(message));
  e.Causes.push_back(err);
  e.Stack.Initialize(1 + skip);
  return Err(Share(std::move(e)));
}

Err WithMessage(const Err& err, std::string message) {
  Err e = WrapRuntime(err, std::move(message), 1);
  TES_ERRORS_NO_TAIL_CALL();
  return e;
}

Err Wrap(const Err& err, std::string message) {
  Err e = WrapRuntime(err, std::move(message), 1);
  TES_ERRORS_NO_TAIL_CALL();
  return e;
}

Err WithStack(const Err& err) {
  if (!err) return Err();
  // Empty Text makes the message fall back to the ID, so WithStack(PlainError("boom")) reads
  // "error.runtime\nCaused by:\n\tboom".
  Error e(500, std::string(kRuntimeID), "");
  e.Causes.push_back(err);
  e.Stack.Initialize(1);
  return Err(Share(std::move(e)));
}

bool Is(const Err& err, const Err& target) {
  // Only first causes are followed: a target sitting in a record's second or later cause is not
  // found.
  for (Err current = err; current; current = current.Inner()) {
    // Comparison of the two Err values themselves, which is how foreign failures are matched, also
    // when buried inside a record's chain.
    if (current == target) return true;
    if (const auto* rec = dynamic_cast<const Error*>(current.get()); rec != nullptr && rec->Is(target)) return true;
  }
  return false;
}

bool Is(const Err& err, const Error& target) {
  for (Err current = err; current; current = current.Inner()) {
    // Identity by address, then the record rule: the target's ID empty or equal to the link's ID.
    if (current.get() == &target) return true;
    if (const auto* rec = dynamic_cast<const Error*>(current.get()); rec != nullptr && rec->Is(target)) return true;
  }
  return false;
}

// Stops at the first record in the chain whose As accepts the slot; the slot is left as it was
// when none does.
bool As(const Err& err, std::optional<Error>& slot) {
  for (Err current = err; current; current = current.Inner()) {
    if (const auto* rec = dynamic_cast<const Error*>(current.get()); rec != nullptr && rec->As(slot)) return true;
  }
  return false;
}

// Records below a foreign wrapper are found too, because the walk uses each link's Inner().
const Error* AsRecord(const Err& err) {
  for (Err current = err; current; current = current.Inner()) {
    if (const auto* rec = dynamic_cast<const Error*>(current.get())) return rec;
  }
  return nullptr;
}

}  // namespace tes::errors
