#pragma once
// Commander: the conversational bot (a Google Dialogflow agent reached with a Google
// service account) that a tenant or the whole service uses.
#include <string>
#include <string_view>

#include "core/err.hpp"
#include "core/format.hpp"
#include "core/uuid.hpp"
#include "tesclient/credentials.hpp"

namespace tes::tesclient {

class Commander {
 public:
  core::UUID ID;
  GoogleCredentials Credentials;  // "credentials"
  GoogleDialogFlow DialogFlow;    // "dialogflow"

  static constexpr std::string_view kType = "commander";
  std::string GetType() const { return std::string(kType); }

  // {"type":"commander","id":...,"credentials":...,"dialogflow":...}
  void WriteJSON(core::JsonWriter& w) const;
  core::Result<std::string> MarshalJSON() const;
  // Fails with a JSONUnmarshalError (wrapping the decoder's failure, an InvalidType when
  // "type" is not "commander", or the identifier's parse failure) and leaves the record
  // unchanged.
  core::Err UnmarshalJSON(std::string_view json);
  core::Err UnmarshalJSON(const core::JsonValue& v);

  // Text forms never show the private key.
  void Format(std::string& out, const core::FmtSpec& spec) const;
  const char* TypeName() const { return "tesclient.Commander"; }

  friend bool operator==(const Commander&, const Commander&) = default;
};

}  // namespace tes::tesclient
