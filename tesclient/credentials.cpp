#include "tesclient/credentials.hpp"

#include "core/json.hpp"
#include "core/json_fields.hpp"
#include "errors/sentinels.hpp"

namespace tes::tesclient {

namespace {

// The opening line of an unencrypted PKCS#8 private key in PEM.
constexpr std::string_view kPrivateKeyMarker = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view kCertBase = "https://www.googleapis.com/robot/v1/metadata/x509/";

// Decodes a record object: null reads as an empty object, any other kind is the decoder's
// type failure.
template <class F>
core::Err DecodeObject(const core::JsonValue& v, std::string_view type, F&& fields) {
  if (v.IsNull()) return core::Err();
  if (!v.IsObject()) return core::JsonTypeError(v, type);
  core::Err first;
  fields(first);
  return first;
}

}  // namespace

// ---------------------------------------------------------------- GoogleCredentials

std::string GoogleCredentials::ClientX509CertURL() const {
  std::string out(kCertBase);
  for (char c : ClientEmail) {
    if (c == '@') {
      out.append("%40");
    } else {
      out.push_back(c);
    }
  }
  return out;
}

core::Err GoogleCredentials::Validate() const {
  errors::Error all;
  if (ProjectID.empty()) all.WithCause(errors::ArgumentMissing.With("project_id"));
  if (ClientID.empty()) all.WithCause(errors::ArgumentMissing.With("client_id"));
  if (ClientEmail.empty()) {
    all.WithCause(errors::ArgumentMissing.With("client_email"));
  } else if (ClientEmail.find('@') == std::string::npos) {
    all.WithCause(errors::ArgumentInvalid.With("client_email", ClientEmail));
  }
  if (PrivateKeyID.empty()) all.WithCause(errors::ArgumentMissing.With("private_key_id"));
  if (PrivateKey.empty()) {
    all.WithCause(errors::ArgumentMissing.With("private_key"));
  } else if (PrivateKey.compare(0, kPrivateKeyMarker.size(), kPrivateKeyMarker) != 0) {
    all.WithCause(errors::ArgumentInvalid.With("private_key", "[REDACTED]"));
  }
  return all.AsError();
}

void GoogleCredentials::WriteJSON(core::JsonWriter& w) const {
  w.BeginObject();
  w.Field("type", "service_account");
  w.Field("project_id", ProjectID);
  w.Field("client_id", ClientID);
  w.Field("client_email", ClientEmail);
  w.Field("private_key_id", PrivateKeyID);
  w.Field("private_key", PrivateKey);
  w.Field("client_x509_cert_url", ClientX509CertURL());
  w.Field("auth_uri", kAuthURI);
  w.Field("auth_provider_x509_cert_url", kAuthProviderX509CertURL);
  w.Field("token_uri", kTokenURI);
  w.EndObject();
}

core::Result<std::string> GoogleCredentials::MarshalJSON() const { return core::ToJSON(*this); }

core::Err GoogleCredentials::UnmarshalJSON(std::string_view json) {
  core::JsonDoc doc;
  if (core::Err err = doc.ParseView(json)) return errors::JSONUnmarshalError.Wrap(err);
  return UnmarshalJSON(doc.Root());
}

core::Err GoogleCredentials::UnmarshalJSON(const core::JsonValue& v) {
  GoogleCredentials in;
  core::Err err = DecodeObject(v, "tesclient.GoogleCredentials", [&](core::Err& first) {
    auto f = core::FindFields<5>(v, {"project_id", "client_id", "client_email", "private_key_id", "private_key"});
    core::DecodeFound(f[0], in.ProjectID, first);
    core::DecodeFound(f[1], in.ClientID, first);
    core::DecodeFound(f[2], in.ClientEmail, first);
    core::DecodeFound(f[3], in.PrivateKeyID, first);
    core::DecodeFound(f[4], in.PrivateKey, first);
  });
  if (err) return errors::JSONUnmarshalError.Wrap(err);
  if (core::Err invalid = in.Validate()) return errors::JSONUnmarshalError.Wrap(invalid);
  *this = std::move(in);
  return core::Err();
}

void GoogleCredentials::Format(std::string& out, const core::FmtSpec& spec) const {
  std::string text;
  if (spec.sharp) {
    core::Appendf(text, "tesclient.GoogleCredentials{ProjectID:%q, ClientID:%q, ClientEmail:%q, PrivateKeyID:%q, PrivateKey:%q}",
                  ProjectID, ClientID, ClientEmail, PrivateKeyID, "[REDACTED]");
  } else {
    core::Appendf(text, "{%s %s %s %s [REDACTED]}", ProjectID, ClientID, ClientEmail, PrivateKeyID);
  }
  core::FmtSpec plain = spec;
  plain.sharp = false;
  plain.plus = false;
  core::FormatString(out, text, plain);
}

// ---------------------------------------------------------------- GoogleDialogFlow

core::Err GoogleDialogFlow::Validate() {
  if (Location.empty()) Location = kDefaultLocation;
  if (Language.empty()) Language = kDefaultLanguage;
  if (EnvironmentID.empty()) EnvironmentID = kDefaultEnvironmentID;
  return core::Err();
}

void GoogleDialogFlow::WriteJSON(core::JsonWriter& w) const {
  w.BeginObject();
  w.Field("location", Location);
  w.Field("language", Language);
  w.Field("environmentId", EnvironmentID);
  if (!UserID.empty()) w.Field("userId", UserID);
  w.EndObject();
}

core::Result<std::string> GoogleDialogFlow::MarshalJSON() const { return core::ToJSON(*this); }

core::Err GoogleDialogFlow::UnmarshalJSON(std::string_view json) {
  core::JsonDoc doc;
  if (core::Err err = doc.ParseView(json)) return errors::JSONUnmarshalError.Wrap(err);
  return UnmarshalJSON(doc.Root());
}

core::Err GoogleDialogFlow::UnmarshalJSON(const core::JsonValue& v) {
  GoogleDialogFlow in;
  core::Err err = DecodeObject(v, "tesclient.GoogleDialogFlow", [&](core::Err& first) {
    auto f = core::FindFields<4>(v, {"location", "language", "environmentId", "userId"});
    core::DecodeFound(f[0], in.Location, first);
    core::DecodeFound(f[1], in.Language, first);
    core::DecodeFound(f[2], in.EnvironmentID, first);
    core::DecodeFound(f[3], in.UserID, first);
  });
  if (err) return errors::JSONUnmarshalError.Wrap(err);
  (void)in.Validate();
  *this = std::move(in);
  return core::Err();
}

}  // namespace tes::tesclient
