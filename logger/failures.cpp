#include "logger/failures.hpp"

#include <cstring>
#include <string>

namespace tes::logger::fail {

namespace {

// Until the error record joins the build, failures carry the catalogue identifier as their
// kind and the record's message text.
std::string WithCauses(std::string head, const std::vector<core::Err>& causes) {
  if (causes.empty()) return head;
  head += "\nCaused by:";
  for (const auto& c : causes) {
    head += "\n\t";
    head += c.Message();
  }
  return head;
}

}  // namespace

core::Err WithStack(core::Err err) {
  if (!err) return err;
  return core::MakeError("error.runtime", WithCauses("error.runtime", {err}), err);
}

core::Err JSONMarshal(core::Err err) {
  if (!err) return err;
  return core::MakeError("error.json.marshal", WithCauses("JSON failed to marshal data", {err}), err);
}

core::Err JSONUnmarshal(core::Err err) {
  if (!err) return err;
  return core::MakeError("error.json.unmarshal", WithCauses("JSON failed to unmarshal data", {err}), err);
}

core::Err ArgumentMissing(std::string_view what) {
  return core::MakeError("error.argument.missing", "Argument " + std::string(what) + " is missing");
}

core::Err Gathered(const std::vector<core::Err>& causes) {
  if (causes.empty()) return core::Err();
  return core::MakeError("", WithCauses("runtime error", causes), causes.front());
}

core::Err SystemError(std::string_view op, std::string_view path, int errnum) {
  std::string msg(op);
  msg += ' ';
  msg += path;
  msg += ": ";
  msg += std::strerror(errnum);
  return core::MakeError("os.PathError", std::move(msg));
}

}  // namespace tes::logger::fail
