/*
 * Renders a format string and its arguments into out with a quick pass that handles only %% and
 * the verbs %s, %v, %d and %t on texts, integers and booleans. At the first case it cannot handle,
 * it drops the text it has appended so far and lets core::FormatTo render the whole message.
 */
#include "logger/message_format.hpp"

#include <charconv>
#include <cstring>

namespace tes::logger::detail {

namespace {

// Appends one argument under a plain verb; false when the pair needs the full formatter.
bool AppendPlain(std::string& out, char verb, const core::FmtArg& a) {
  // 24 bytes hold any 64-bit integer together with its sign.
  char buf[24];
  switch (a.kind) {
    case core::FmtArg::Kind::Str:
      if (verb != 's' && verb != 'v') return false;
      out.append(a.s.p, a.s.n);
      return true;
    case core::FmtArg::Kind::Int: {
      if (verb != 'd' && verb != 'v') return false;
      auto r = std::to_chars(buf, buf + sizeof buf, a.i);
      out.append(buf, r.ptr);
      return true;
    }
    case core::FmtArg::Kind::Uint: {
      if (verb != 'd' && verb != 'v') return false;
      auto r = std::to_chars(buf, buf + sizeof buf, a.u);
      out.append(buf, r.ptr);
      return true;
    }
    case core::FmtArg::Kind::Bool:
      if (verb != 't' && verb != 'v') return false;
      out.append(a.b ? "true" : "false");
      return true;
    default:
      return false;
  }
}

}  // namespace

void FormatMessage(std::string& out, std::string_view format, const core::FmtArg* args, size_t n) {
  const size_t start = out.size();
  const char* p = format.data();
  const size_t size = format.size();
  size_t i = 0;
  size_t used = 0;
  while (i < size) {
    const void* found = std::memchr(p + i, '%', size - i);
    if (found == nullptr) {
      out.append(p + i, size - i);
      i = size;
      break;
    }
    size_t k = static_cast<size_t>(static_cast<const char*>(found) - p);
    out.append(p + i, k - i);
    // A trailing "%" leaves i below size, so the end test falls back to FormatTo.
    if (k + 1 >= size) break;  // a lone "%" at the end: the full formatter's business
    char verb = p[k + 1];
    if (verb == '%') {
      out.push_back('%');
      i = k + 2;
      continue;
    }
    // Running out of arguments or meeting an unsupported pair means giving up. For example, "%5d"
    // reads '5' as its verb, AppendPlain refuses it, and the message falls back.
    if (used >= n || !AppendPlain(out, verb, args[used])) {
      // size + 1 can never equal size, so the end test is sure to fall back.
      i = size + 1;  // give up
      break;
    }
    ++used;
    i = k + 2;
  }
  // Both conditions are needed. "extra %s" with two arguments reaches the end having used only 1
  // of 2, so FormatTo renders the extra argument in its own way.
  if (i == size && used == n) return;
  // Shrinking to start keeps whatever the caller already had in out before FormatMessage ran.
  out.resize(start);
  core::FormatTo(out, format, args, n);
}

}  // namespace tes::logger::detail
