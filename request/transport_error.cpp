#include "request/transport_error.hpp"

#include "core/context.hpp"
#include "core/format.hpp"

namespace tes::request {

std::string URLError::Message() const { return core::Sprintf("%s %q: %s", op_, url_, err_.Message()); }

bool URLError::Timeout() const { return IsTimeout(err_); }
bool URLError::Temporary() const { return IsTemporary(err_); }

core::Err MakeURLError(std::string_view method, std::string url, core::Err inner) {
  // "Get", "Post": the operation names its method the way the transport reports it.
  std::string op(method);
  for (size_t i = 1; i < op.size(); ++i) {
    if (op[i] >= 'A' && op[i] <= 'Z') op[i] = static_cast<char>(op[i] - 'A' + 'a');
  }
  return core::Err(std::make_shared<URLError>(std::move(op), std::move(url), std::move(inner)));
}

core::Err MakeNetError(std::string message, bool timeout, bool temporary) {
  return core::Err(std::make_shared<NetError>(std::move(message), timeout, temporary));
}

bool IsTimeout(const core::Err& err) {
  if (!err) return false;
  if (err == core::Context::DeadlineExceeded()) return true;
  if (const auto* n = dynamic_cast<const NetError*>(err.get())) return n->Timeout();
  if (const auto* u = dynamic_cast<const URLError*>(err.get())) return u->Timeout();
  return false;
}

bool IsTemporary(const core::Err& err) {
  if (!err) return false;
  if (err == core::Context::DeadlineExceeded()) return true;
  if (const auto* n = dynamic_cast<const NetError*>(err.get())) return n->Temporary();
  if (const auto* u = dynamic_cast<const URLError*>(err.get())) return u->Temporary();
  return false;
}

}  // namespace tes::request
