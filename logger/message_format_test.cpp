/*
 * Checks that FormatMessage gives exactly core::Sprintf's result, both on quick-path messages and
 * on each kind of fallback.
 */
#include "logger/message_format.hpp"

#include <gtest/gtest.h>

#include "core/duration.hpp"
#include "core/err.hpp"

namespace tes::logger::detail {
namespace {

template <class... A>
std::string Message(std::string_view format, const A&... args) {
  // The prefix shows that FormatMessage appends to out, and that a fallback keeps the text already
  // there.
  std::string out = "prefix:";
  if constexpr (sizeof...(A) == 0) {
    // With no arguments, a null pointer with a count of zero is passed.
    FormatMessage(out, format, nullptr, 0);
  } else {
    const core::FmtArg list[] = {core::MakeFmtArg(args)...};
    FormatMessage(out, format, list, sizeof...(A));
  }
  return out;
}

template <class... A>
void Same(std::string_view format, const A&... args) {
  EXPECT_EQ(Message(format, args...), "prefix:" + core::Sprintf(format, args...)) << format;
}

// Flags, widths, other verbs, mismatched kinds, missing or extra arguments, a trailing "%" and
// non-plain values must all fall back and still match.
TEST(FormatMessage, SameAsTheFormatter) {
  Same("plain text");
  Same("");
  Same("100% done");
  Same("50%% off");
  Same("trailing %");
  Same("%s and %d and %v and %t", "text", -42, 7u, true);
  Same("%v %v %v", std::string("s"), int64_t{1} << 40, false);
  Same("processed %s in %d ms", "item", 42);
  Same("missing %s %d", "one");
  Same("extra %s", "one", 2);
  Same("%5d|%-3s|%q", 1, "a", "q");
  Same("%x %X %c", 255, 255, 'a');
  Same("%d", "not a number");
  Same("%s", 3.5);
  Same("%s %v", core::PlainError("boom"), core::Duration::Seconds(2));
  Same("%+v %#v", core::PlainError("x"), "y");
  Same("%t", 1);
  Same("%s", nullptr);
}

}  // namespace
}  // namespace tes::logger::detail
