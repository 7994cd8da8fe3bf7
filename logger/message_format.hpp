#pragma once
// The formatting of log messages: core::FormatTo, with a short path for the commonest
// messages (the verbs %s, %v, %d and %t without flags or widths on texts, integers and
// booleans, and %%). Any other message goes to core::FormatTo whole, so the result is
// always core::FormatTo's.
#include <string>
#include <string_view>

#include "core/format.hpp"

namespace tes::logger::detail {

void FormatMessage(std::string& out, std::string_view format, const core::FmtArg* args, size_t n);

}  // namespace tes::logger::detail
