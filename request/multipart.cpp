/*
 * Builds a multipart/form-data body in an in-memory string. Each CreatePart writes a delimiter
 * line and the part's headers, then the caller adds the part's bytes through Append, CopyFrom or
 * WriteField, and Close writes the closing delimiter. started_ decides whether a CRLF must end the
 * previous part's body before the next delimiter. closed_ makes later CreatePart calls fail and
 * makes a second Close do nothing. Take moves the text out, so Close has to come before it.
 */
#include "request/multipart.hpp"

#include "core/format.hpp"
#include "request/random.hpp"

namespace tes::request {

namespace {

// Makes text safe inside a quoted header value: a backslash or a double quote gets a leading
// backslash, and CR and LF become %0D and %0A, so a"b turns into a\"b.
std::string EscapeQuoted(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\':
        out.append("\\\\");
        break;
      case '"':
        out.append("\\\"");
        break;
      case '\r':
        out.append("%0D");
        break;
      case '\n':
        out.append("%0A");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string RandomBoundary() { return RandomHex(30); }

std::string FileDisposition(std::string_view name, std::string_view filename) {
  return core::Sprintf("form-data; name=\"%s\"; filename=\"%s\"", EscapeQuoted(name), EscapeQuoted(filename));
}

std::string FieldDisposition(std::string_view name) { return core::Sprintf("form-data; name=\"%s\"", EscapeQuoted(name)); }

MultipartWriter::MultipartWriter() : boundary_(RandomBoundary()) {}

core::Err MultipartWriter::CreatePart(const Header& header) {
  if (closed_) return core::PlainError("multipart: can't write to finished writer");
  // The CRLF that comes before a delimiter ends the previous part's body, so the first part gets
  // none.
  if (started_) out_.append("\r\n");
  started_ = true;
  out_.append("--");
  out_.append(boundary_);
  out_.append("\r\n");
  for (const auto& [k, vs] : header) {
    for (const auto& v : vs) {
      out_.append(k);
      out_.append(": ");
      out_.append(v);
      out_.append("\r\n");
    }
  }
  out_.append("\r\n");
  return core::Err();
}

std::pair<int64_t, core::Err> MultipartWriter::CopyFrom(Reader& r) {
  // The stream is collected in a StringWriter first, and whatever was read is appended even when
  // Copy reports an error.
  StringWriter w;
  auto [n, err] = Copy(w, r);
  out_.append(w.str());
  return {n, err};
}

core::Err MultipartWriter::WriteField(std::string_view name, std::string_view value) {
  Header h;
  h.Set("Content-Disposition", FieldDisposition(name));
  if (core::Err err = CreatePart(h)) return err;
  out_.append(value);
  return core::Err();
}

core::Err MultipartWriter::Close() {
  if (closed_) return core::Err();
  closed_ = true;
  // Closes the last part's body the same way CreatePart does; with no parts, only the closing
  // delimiter is written.
  if (started_) out_.append("\r\n");
  out_.append("--");
  out_.append(boundary_);
  out_.append("--\r\n");
  return core::Err();
}

}  // namespace tes::request
