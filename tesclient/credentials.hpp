#pragma once
// Google service-account credentials and Dialogflow settings of a commander, the
// conversational bot a tenant or the whole service uses.
//
// The credentials are written as a complete service-account key file (the four Google
// addresses are derived from the client e-mail on every write) and are validated on every
// read, so an incomplete set cannot be read at all. The private key is a secret: it is
// never part of an error, a log line or any text form of these records.
#include <string>
#include <string_view>

#include "core/err.hpp"
#include "core/format.hpp"

namespace tes::core {
class JsonValue;
class JsonWriter;
}  // namespace tes::core

namespace tes::tesclient {

class GoogleCredentials {
 public:
  std::string ProjectID;     // "project_id"
  std::string ClientID;      // "client_id"
  std::string ClientEmail;   // "client_email"
  std::string PrivateKeyID;  // "private_key_id"
  std::string PrivateKey;    // "private_key": PEM-encoded PKCS#8

  // Checks every rule and gives one record holding every failure as a cause, in rule
  // order; no error when all hold.
  core::Err Validate() const;

  // The four Google addresses completing a service-account key file.
  std::string ClientX509CertURL() const;
  static constexpr std::string_view kAuthURI = "https://accounts.google.com/o/oauth2/auth";
  static constexpr std::string_view kAuthProviderX509CertURL = "https://www.googleapis.com/oauth2/v1/certs";
  static constexpr std::string_view kTokenURI = "https://oauth2.googleapis.com/token";

  void WriteJSON(core::JsonWriter& w) const;
  core::Result<std::string> MarshalJSON() const;
  // Reads the five keys, then validates; on failure the record is left unchanged and the
  // failure is a JSONUnmarshalError.
  core::Err UnmarshalJSON(std::string_view json);
  core::Err UnmarshalJSON(const core::JsonValue& v);

  // Text forms show every field but the private key, which reads "[REDACTED]".
  void Format(std::string& out, const core::FmtSpec& spec) const;
  const char* TypeName() const { return "tesclient.GoogleCredentials"; }

  friend bool operator==(const GoogleCredentials&, const GoogleCredentials&) = default;
};

class GoogleDialogFlow {
 public:
  std::string Location;       // "location", default "us"
  std::string Language;       // "language", default "en-US"
  std::string EnvironmentID;  // "environmentId", default "draft"
  std::string UserID;         // "userId", left out when empty

  static constexpr std::string_view kDefaultLocation = "us";
  static constexpr std::string_view kDefaultLanguage = "en-US";
  static constexpr std::string_view kDefaultEnvironmentID = "draft";

  // Fills the defaults into empty fields; never fails.
  core::Err Validate();

  void WriteJSON(core::JsonWriter& w) const;
  core::Result<std::string> MarshalJSON() const;
  // Reads the keys, then fills the defaults; on failure the record is left unchanged and
  // the failure is a JSONUnmarshalError.
  core::Err UnmarshalJSON(std::string_view json);
  core::Err UnmarshalJSON(const core::JsonValue& v);

  friend bool operator==(const GoogleDialogFlow&, const GoogleDialogFlow&) = default;
};

}  // namespace tes::tesclient
