#pragma once
// The failures the logger reports, raised from the error catalogue.
#include <string_view>
#include <vector>

#include "core/err.hpp"

namespace tes::logger::fail {

// A system failure wrapped in a runtime record ("error.runtime").
core::Err WithStack(core::Err err);
// An encoding or output failure ("error.json.marshal").
core::Err JSONMarshal(core::Err err);
// A decoding failure ("error.json.unmarshal").
core::Err JSONUnmarshal(core::Err err);
// "Argument <what> is missing" ("error.argument.missing").
core::Err ArgumentMissing(std::string_view what);
// One record with no identifier or text of its own whose causes are the given failures.
core::Err Gathered(const std::vector<core::Err>& causes);
// The failure of a system call, from errno.
core::Err SystemError(std::string_view op, std::string_view path, int errnum);

}  // namespace tes::logger::fail
