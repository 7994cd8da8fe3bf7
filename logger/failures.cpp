/*
 * Builds the logger's error values, mostly by wrapping a cause in a catalogue sentinel from the
 * errors library.
 */
#include "logger/failures.hpp"

#include <cstring>
#include <string>

#include "errors/error.hpp"
#include "errors/sentinels.hpp"

namespace tes::logger::fail {

core::Err WithStack(core::Err err) { return errors::WithStack(err); }

core::Err JSONMarshal(core::Err err) { return errors::JSONMarshalError.Wrap(err); }

core::Err JSONUnmarshal(core::Err err) { return errors::JSONUnmarshalError.Wrap(err); }

core::Err ArgumentMissing(std::string_view what) { return errors::ArgumentMissing.With(what); }

core::Err Gathered(const std::vector<core::Err>& causes) {
  errors::Error all;
  // Every cause is attached to one empty error, in the given order.
  for (const auto& c : causes) all.WithCause(c);
  return all.AsError();
}

core::Err SystemError(std::string_view op, std::string_view path, int errnum) {
  std::string msg(op);
  msg += ' ';
  msg += path;
  msg += ": ";
  msg += std::strerror(errnum);
  // The text reads op, path, then the system message, as in "mkdir logs: " followed by strerror's
  // text.
  return core::MakeError("os.PathError", std::move(msg));
}

}  // namespace tes::logger::fail
