#include "tesclient/commander.hpp"

#include "core/json.hpp"
#include "core/json_fields.hpp"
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
  core::JsonValue credentials, dialogflow;
  Commander in;
  if (!v.IsNull()) {
    if (!v.IsObject()) return errors::JSONUnmarshalError.Wrap(core::JsonTypeError(v, "tesclient.Commander"));
    core::Err first;
    auto f = core::FindFields<4>(v, {"type", "id", "credentials", "dialogflow"});
    core::DecodeFound(f[0], type, first);
    core::DecodeFound(f[1], id, first);
    core::DecodeFound(f[2], in.Credentials, first);
    core::DecodeFound(f[3], in.DialogFlow, first);
    if (first) return errors::JSONUnmarshalError.Wrap(first);
    credentials = f[2];
    dialogflow = f[3];
  }
  if (type != kType) return errors::JSONUnmarshalError.Wrap(errors::InvalidType.With("type", type));
  // Absent settings are read by their own rules as well (as an empty object): a commander
  // is never read with a credential set that could not be read back, and its Dialogflow
  // settings always carry their defaults.
  if (!credentials.valid()) {
    if (core::Err err = in.Credentials.UnmarshalJSON(credentials)) return errors::JSONUnmarshalError.Wrap(err);
  }
  if (!dialogflow.valid()) (void)in.DialogFlow.Validate();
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
