/*
 * Gives failures their text and JSON forms and builds foreign failures. MakeError wraps a kind,
 * message and optional inner Err in a shared ForeignFailure, and PlainError and EndOfStream are
 * fixed kinds of it.
 */
#include "core/err.hpp"

#include "core/format.hpp"
#include "core/json.hpp"

namespace tes::core {

// %#s and %#v print Kind{"message"}, for example core.plainError{"boom"}. %s and %v pad the
// message to the width, %q quotes it without padding, and any other verb writes nothing.
void Failure::Format(std::string& out, const FmtSpec& spec) const {
  switch (spec.verb) {
    case 's':
    case 'v':
      if (spec.sharp) {
        out.append(Kind());
        out.append("{");
        AppendQuoted(out, Message());
        out.append("}");
      } else {
        AppendPadded(out, Message(), spec);
      }
      break;
    case 'q':
      AppendQuoted(out, Message());
      break;
    default:
      break;
  }
}

void Failure::WriteJSON(JsonWriter& w) const { w.String(Message()); }

void Err::Format(std::string& out, const FmtSpec& spec) const {
  // The null handle, meaning no error, prints <nil> padded to the width.
  if (!f_) {
    AppendPadded(out, "<nil>", spec);
    return;
  }
  f_->Format(out, spec);
}

namespace {

class ForeignFailure final : public Failure {
 public:
  ForeignFailure(std::string_view kind, std::string message, Err inner)
      : kind_(kind), message_(std::move(message)), inner_(std::move(inner)) {}
  std::string Message() const override { return message_; }
  std::shared_ptr<const Failure> Inner() const override { return inner_.ptr(); }
  std::string_view Kind() const override { return kind_; }
  // A plainError built with an inner Err is not plain.
  bool IsPlain() const override { return kind_ == "core.plainError" && !inner_; }

 private:
  std::string kind_;
  std::string message_;
  Err inner_;
};

}  // namespace

Err MakeError(std::string_view kind, std::string message, Err inner) {
  return Err(std::make_shared<ForeignFailure>(kind, std::move(message), std::move(inner)));
}

Err PlainError(std::string message) { return MakeError("core.plainError", std::move(message)); }

const Err& EndOfStream() {
  // Built once on the first call. Since Err compares by identity, only this object matches, not
  // another io.EOF made by MakeError.
  static const Err eof = MakeError("io.EOF", "EOF");
  return eof;
}

}  // namespace tes::core
