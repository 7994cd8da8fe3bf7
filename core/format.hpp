#pragma once
// The printf-style formatter used by every message of the system.
//   %s text, %d decimal integer, %t true/false, %q quoted text with backslash escapes,
//   %v natural form ("<nil>" for an empty value), %+v extended form (records: message and
//   stack listing), %#v debug form, %x/%X hexadecimal, %f/%g/%e floating point, %c, %%.
// Flags + # - 0 and space, widths and precisions (also "*") are accepted.
// A verb that does not fit its argument prints %!verb(type=value); a missing argument
// prints %!verb(MISSING); surplus arguments append %!(EXTRA type=value, ...).
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace tes::core {

struct FmtSpec {
  char verb = 'v';
  bool plus = false;
  bool sharp = false;
  bool minus = false;
  bool space = false;
  bool zero = false;
  int width = -1;
  int prec = -1;
};

// A type-erased, non-owning reference to one argument. Arguments live for the call only.
struct FmtArg {
  enum class Kind : uint8_t { Nil, Bool, Int, Uint, Double, Str, Custom };
  Kind kind = Kind::Nil;
  union {
    bool b;
    int64_t i;
    uint64_t u;
    double d;
    struct {
      const char* p;
      size_t n;
    } s;
    struct {
      const void* obj;
      void (*fn)(std::string&, const void*, const FmtSpec&);
      const char* (*type)(const void*);
    } c;
  };
  FmtArg() : i(0) {}
};

template <class T>
concept HasFormatMember = requires(const T& v, std::string& out, const FmtSpec& s) { v.Format(out, s); };
template <class T>
concept HasStringMember = requires(const T& v) {
  { v.String() } -> std::convertible_to<std::string>;
};
template <class T>
concept HasTypeName = requires(const T& v) {
  { v.TypeName() } -> std::convertible_to<const char*>;
};

namespace detail {
template <class T>
void FormatCustom(std::string& out, const void* p, const FmtSpec& spec);
template <class T>
const char* CustomTypeName(const void* p) {
  if constexpr (HasTypeName<T>) {
    return static_cast<const T*>(p)->TypeName();
  } else {
    return "object";
  }
}
}  // namespace detail

template <class T>
FmtArg MakeFmtArg(const T& v) {
  FmtArg a;
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, bool>) {
    a.kind = FmtArg::Kind::Bool;
    a.b = v;
  } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
    a.kind = FmtArg::Kind::Nil;
  } else if constexpr (std::is_same_v<D, char>) {
    a.kind = FmtArg::Kind::Int;
    a.i = static_cast<unsigned char>(v);
  } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
    a.kind = FmtArg::Kind::Int;
    a.i = v;
  } else if constexpr (std::is_integral_v<D>) {
    a.kind = FmtArg::Kind::Uint;
    a.u = v;
  } else if constexpr (std::is_enum_v<D>) {
    a.kind = FmtArg::Kind::Int;
    a.i = static_cast<int64_t>(v);
  } else if constexpr (std::is_floating_point_v<D>) {
    a.kind = FmtArg::Kind::Double;
    a.d = v;
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    std::string_view sv = v;
    a.kind = FmtArg::Kind::Str;
    a.s.p = sv.data();
    a.s.n = sv.size();
  } else if constexpr (std::is_pointer_v<D>) {
    if (v == nullptr) {
      a.kind = FmtArg::Kind::Nil;
    } else {
      return MakeFmtArg(*v);
    }
  } else {
    static_assert(HasFormatMember<D> || HasStringMember<D>,
                  "format argument needs Format(out, spec) or String()");
    a.kind = FmtArg::Kind::Custom;
    a.c.obj = &v;
    a.c.fn = &detail::FormatCustom<D>;
    a.c.type = &detail::CustomTypeName<D>;
  }
  return a;
}

// Formats one argument under a spec.
void FormatOne(std::string& out, const FmtArg& arg, const FmtSpec& spec);

// Formats into out; args points to n arguments.
void FormatTo(std::string& out, std::string_view format, const FmtArg* args, size_t n);

template <class... Args>
void Appendf(std::string& out, std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    FormatTo(out, format, nullptr, 0);
  } else {
    const FmtArg list[] = {MakeFmtArg(args)...};
    FormatTo(out, format, list, sizeof...(Args));
  }
}

template <class... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  std::string out;
  out.reserve(format.size() + 16 * sizeof...(Args));
  Appendf(out, format, args...);
  return out;
}

// Counts the placeholders of a format the way the message text rule does: every "%".
size_t CountPercent(std::string_view format);

// Helpers for Format members.
// Pads s to the width asked for (left or right) and appends it.
void AppendPadded(std::string& out, std::string_view s, const FmtSpec& spec);
// Appends s as a double-quoted string with backslash escapes (\a \b \f \n \r \t \v \\ \"
// and \xNN, \uNNNN or \UNNNNNNNN for unprintable characters).
void AppendQuoted(std::string& out, std::string_view s);
std::string Quote(std::string_view s);
// Shortest decimal text that reads back to the same number ("%v" of a double).
void AppendShortestDouble(std::string& out, double d);
// Formats a text argument under a spec (s, v, q, x, X).
void FormatString(std::string& out, std::string_view s, const FmtSpec& spec);

namespace detail {
template <class T>
void FormatCustom(std::string& out, const void* p, const FmtSpec& spec) {
  const T& v = *static_cast<const T*>(p);
  if constexpr (HasFormatMember<T>) {
    v.Format(out, spec);
  } else {
    FormatString(out, v.String(), spec);
  }
}
}  // namespace detail

}  // namespace tes::core
