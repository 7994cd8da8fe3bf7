#include "tesclient/commander.hpp"

#include "core/json.hpp"
#include "errors/sentinels.hpp"

namespace tes::tesclient {

void Commander::WriteJSON(core::JsonWriter& w) const {
  w.BeginObject();
  w.Field("type", kType);
  w.Field("id", ID);
  w.Field("credentials", Credentials);
  w.Field("dialogflow", DialogFlow);
  w.EndObject();
}

core::Result<std::string> Commander::MarshalJSON() const { return core::ToJSON(*this); }

core::Err Commander::UnmarshalJSON(std::string_view json) {
  core::JsonDoc doc;
  if (core::Err err = doc.ParseView(json)) return errors::JSONUnmarshalError.Wrap(err);
  return UnmarshalJSON(doc.Root());
}

core::Err Commander::UnmarshalJSON(const core::JsonValue& v) {
  std::string type;
  std::string id;
  Commander in;
  if (!v.IsNull()) {
    if (!v.IsObject()) return errors::JSONUnmarshalError.Wrap(core::JsonTypeError(v, "tesclient.Commander"));
    core::Err first;
    core::DecodeField(v, "type", type, first);
    core::DecodeField(v, "id", id, first);
    core::DecodeField(v, "credentials", in.Credentials, first);
    core::DecodeField(v, "dialogflow", in.DialogFlow, first);
    if (first) return errors::JSONUnmarshalError.Wrap(first);
  }
  if (type != kType) return errors::JSONUnmarshalError.Wrap(errors::InvalidType.With("type", type));
  if (!id.empty()) {
    auto parsed = core::UUID::Parse(id);
    if (!parsed) return errors::JSONUnmarshalError.Wrap(parsed.err());
    in.ID = *parsed;
  }
  *this = std::move(in);
  return core::Err();
}

void Commander::Format(std::string& out, const core::FmtSpec& spec) const {
  std::string text;
  if (spec.sharp) {
    core::Appendf(text, "tesclient.Commander{ID:%q, Credentials:%#v, DialogFlow:{Location:%q, Language:%q, EnvironmentID:%q, UserID:%q}}",
                  ID.String(), Credentials, DialogFlow.Location, DialogFlow.Language, DialogFlow.EnvironmentID,
                  DialogFlow.UserID);
  } else {
    core::Appendf(text, "{%s %v {%s %s %s %s}}", ID.String(), Credentials, DialogFlow.Location, DialogFlow.Language,
                  DialogFlow.EnvironmentID, DialogFlow.UserID);
  }
  core::FmtSpec plain = spec;
  plain.sharp = false;
  plain.plus = false;
  core::FormatString(out, text, plain);
}

}  // namespace tes::tesclient
