/*
 * Turns the service's error document into an error value and finds it again. APIErrorFailure holds
 * a copy of an APIError as a core::Failure, and its Inner is a catalogue record chosen from the
 * status code, so chain matching reaches Unauthorized, NotFound and their HTTP entries. AsAPIError
 * walks the Inner chain back to the wrapped document. UnmarshalJSON decodes into a fresh record
 * and assigns it only when every field decoded. errorFromResponse puts a decoded body document in
 * place of the request layer's error.
 */
#include "tesclient/apierror.hpp"

#include <memory>

#include "core/flexint.hpp"
#include "core/json.hpp"
#include "errors/sentinels.hpp"

namespace tes::tesclient {

namespace {

// The error value of a document. Its inner failures are the catalogue records the document
// counts as, so that chain matching finds them as it walks first causes.
class APIErrorFailure final : public core::Failure {
 public:
  // inner_ is computed from doc_.Code after doc has been moved. This works only because doc_ is
  // declared before inner_; swapping the two fields would read doc_ before it is built.
  explicit APIErrorFailure(APIError doc) : doc_(std::move(doc)), inner_(CatalogueView(doc_.Code)) {}

  std::string Message() const override { return doc_.Error(); }
  std::shared_ptr<const core::Failure> Inner() const override { return inner_; }
  std::string_view Kind() const override { return "tesclient.APIError"; }
  void Format(std::string& out, const core::FmtSpec& spec) const override { doc_.Format(out, spec); }

  const APIError& doc() const { return doc_; }

 private:
  // 401: Unauthorized, caused by HTTPUnauthorized. 404 and 405: NotFound, caused by
  // HTTPNotFound. Other codes: none.
  static std::shared_ptr<const core::Failure> CatalogueView(int64_t code) {
    const errors::Error* general = nullptr;
    const errors::Error* http = nullptr;
    if (code == 401) {
      general = &errors::Unauthorized;
      http = &errors::HTTPUnauthorized;
    } else if (code == 404 || code == 405) {
      general = &errors::NotFound;
      http = &errors::HTTPNotFound;
    } else {
      return nullptr;
    }
    // The shared catalogue entries are copied, not changed. For code 404 the chain becomes
    // document, then a copy of NotFound, then a copy of HTTPNotFound as its cause.
    errors::Error view = *general;
    view.Causes.push_back(core::Err(std::make_shared<const errors::Error>(*http)));
    return std::make_shared<const errors::Error>(std::move(view));
  }

  APIError doc_;
  std::shared_ptr<const core::Failure> inner_;
};

// A non-owning error handle on a record that outlives the call.
core::Err Borrow(const errors::Error& record) {
  // An empty shared_ptr<void> as owner makes an aliasing pointer with no reference count and no
  // delete, so record must stay alive while the returned value is in use.
  return core::Err(std::shared_ptr<const core::Failure>(std::shared_ptr<void>(), &record));
}

bool Matches(const core::Err& target, const errors::Error& a, const errors::Error& b) {
  return errors::Is(target, a) || errors::Is(target, b);
}

}  // namespace

std::string APIError::Error() const {
  std::string out = Message;
  // Codes of 0 or below count as unset: Code -3 with ID "I" and Message "M" gives "M (I)", and an
  // empty record gives "".
  if (!ID.empty() || Code > 0) {
    out.append(" (");
    if (Code > 0) out.append(std::to_string(Code));
    if (Code > 0 && !ID.empty()) out.push_back(' ');
    out.append(ID);
    out.push_back(')');
  }
  return out;
}

void APIError::Format(std::string& out, const core::FmtSpec& spec) const {
  switch (spec.verb) {
    case 's':
      out.append(Error());
      break;
    case 'q':
      core::AppendQuoted(out, Error());
      break;
    case 'v':
      out.append(Error());
      if (!Cause.empty()) {
        out.append(", \nCause: ");
        out.append(Cause);
      }
      if (spec.plus && !Stack.empty()) {
        out.append(", \nStack: \n");
        for (const auto& line : Stack) {
          out.append("  ");
          out.append(line);
          out.push_back('\n');
        }
      }
      break;
    default:
      break;
  }
}

bool APIError::Is(const core::Err& target) const {
  // Document against document compares only Code, ID and Message; What, Value, Stack and Cause are
  // ignored.
  if (const auto* other = dynamic_cast<const APIErrorFailure*>(target.get())) {
    const APIError& t = other->doc();
    if (t.Code == Code && t.ID == ID && t.Message == Message) return true;
  }
  switch (Code) {
    case 401:
      return Matches(target, errors::Unauthorized, errors::HTTPUnauthorized);
    case 404:
    case 405:
      return Matches(target, errors::NotFound, errors::HTTPNotFound);
    default:
      return false;
  }
}

// Borrowing wraps the catalogue record without copying it.
bool APIError::Is(const errors::Error& target) const { return Is(Borrow(target)); }

core::Err APIError::UnmarshalJSON(std::string_view json) {
  core::JsonDoc doc;
  if (core::Err err = doc.ParseView(json)) return errors::JSONUnmarshalError.Wrap(err);
  return UnmarshalJSON(doc.Root());
}

core::Err APIError::UnmarshalJSON(const core::JsonValue& v) {
  // JSON null is accepted as no document and leaves the record unchanged.
  if (v.IsNull()) return core::Err();
  if (!v.IsObject()) return errors::JSONUnmarshalError.Wrap(core::JsonTypeError(v, "tesclient.APIError"));
  APIError next;
  core::Err first;
  // A missing or null "http_status" keeps Code at 0. FlexInt accepts a number or a string of
  // digits, such as 404 or "405".
  if (auto status = v.Find("http_status"); status && !status->IsNull()) {
    core::FlexInt code;
    if (core::Err err = code.UnmarshalJSON(*status)) {
      first = err;
    } else {
      next.Code = code;
    }
  }
  // Decoding continues after a failed field, and first is what gets wrapped at the end.
  core::DecodeField(v, "id", next.ID, first);
  core::DecodeField(v, "error", next.Message, first);
  core::DecodeField(v, "what", next.What, first);
  core::DecodeField(v, "value", next.Value, first);
  core::DecodeField(v, "stack", next.Stack, first);
  core::DecodeField(v, "cause", next.Cause, first);
  // On any failure, next is dropped, so *this keeps its previous contents.
  if (first) return errors::JSONUnmarshalError.Wrap(first);
  *this = std::move(next);
  return core::Err();
}

core::Err APIError::AsError() const { return core::Err(std::make_shared<const APIErrorFailure>(*this)); }

const APIError* AsAPIError(const core::Err& err) {
  // The returned pointer points into a failure owned by err's chain and is valid only while that
  // chain is held.
  for (core::Err current = err; current; current = current.Inner()) {
    if (const auto* f = dynamic_cast<const APIErrorFailure*>(current.get())) return &f->doc();
  }
  return nullptr;
}

core::Err errorFromResponse(const core::Err& err, const std::optional<request::Content>& content) {
  if (!err) return core::Err();
  if (!content) return err;
  core::JsonDoc doc;
  // A body that is not JSON, for example "<html>", keeps the request layer's error.
  if (doc.ParseView(content->Data.view())) return err;
  // The literal null reads as no document at all.
  if (doc.Root().IsNull()) return err;
  APIError api;
  // {"http_status":"x"} fails here and returns err. {} decodes to an empty document, which then
  // replaces err and has the message "".
  if (api.UnmarshalJSON(doc.Root())) return err;
  return api.AsError();
}

}  // namespace tes::tesclient
