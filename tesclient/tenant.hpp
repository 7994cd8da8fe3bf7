#pragma once
// Tenant: one tenant of the messaging service, with its messaging-channel and
// contact-centre configurations kept verbatim (never looked into), its own commander and
// the way the service authenticates to it.
#include <optional>
#include <string>
#include <string_view>

#include "core/box.hpp"
#include "core/err.hpp"
#include "core/format.hpp"
#include "core/uuid.hpp"
#include "core/value.hpp"
#include "tesclient/commander.hpp"

namespace tes::tesclient {

class TenantAuth {
 public:
  std::string Type;      // "type"
  std::string Username;  // "username", left out when empty
  std::string Password;  // "password", left out when empty

  void WriteJSON(core::JsonWriter& w) const;
  core::Result<std::string> MarshalJSON() const;
  core::Err UnmarshalJSON(std::string_view json);
  core::Err UnmarshalJSON(const core::JsonValue& v);

  // Text forms never show the password.
  void Format(std::string& out, const core::FmtSpec& spec) const;
  const char* TypeName() const { return "tesclient.TenantAuth"; }

  friend bool operator==(const TenantAuth&, const TenantAuth&) = default;
};

class Tenant {
 public:
  core::UUID ID;                                  // "id"
  std::string Name;                               // "name"
  core::RawJSON Messaging;                        // "messaging": verbatim; empty text = absent (null)
  core::RawJSON Contact;                          // "contact": verbatim; empty text = absent (null)
  // "commander", left out when absent; boxed, as few tenants have one of their own
  core::Box<tesclient::Commander> Commander;
  TenantAuth Authorization;                       // "auth"

  // Writes the keys in the order above. A verbatim value goes out byte for byte when it
  // already has the compact, HTML-safe form of the writer (always so for values that came
  // through a document this tool wrote); otherwise it is compacted and escaped into that
  // form, which keeps its JSON value. A verbatim text that is not JSON at all is written as
  // null and reported by Write and MarshalJSON as a JSONMarshalError.
  core::Err Write(core::JsonWriter& w) const;
  void WriteJSON(core::JsonWriter& w) const { (void)Write(w); }
  core::Result<std::string> MarshalJSON() const;
  // Fails with a JSONUnmarshalError and leaves the record unchanged.
  core::Err UnmarshalJSON(std::string_view json);
  core::Err UnmarshalJSON(const core::JsonValue& v);

  // Text forms never show secrets: the password, the private key and the verbatim
  // configurations (which may hold channel tokens) are left out.
  void Format(std::string& out, const core::FmtSpec& spec) const;
  const char* TypeName() const { return "tesclient.Tenant"; }

  friend bool operator==(const Tenant&, const Tenant&) = default;
};

// Writes a verbatim JSON value as described for Tenant::WriteJSON: empty text as null.
// Gives the validation failure of a text that is not JSON (null is written for it).
core::Err WriteRawJSON(core::JsonWriter& w, std::string_view raw);

}  // namespace tes::tesclient
