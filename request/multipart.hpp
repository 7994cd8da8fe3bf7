#pragma once
// A multipart/form-data writer (RFC 7578) into memory, with a random boundary of 60
// hexadecimal digits.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/err.hpp"
#include "request/header.hpp"
#include "request/io.hpp"

namespace tes::request {

class MultipartWriter {
 public:
  MultipartWriter();
  const std::string& Boundary() const { return boundary_; }

  // Starts a part with the given headers (written in ascending name order).
  core::Err CreatePart(const Header& header);
  // Appends bytes to the current part.
  void Append(std::string_view data) { out_.append(data); }
  // Copies a stream into the current part; gives the count copied.
  std::pair<int64_t, core::Err> CopyFrom(Reader& r);
  // A part holding a plain form field.
  core::Err WriteField(std::string_view name, std::string_view value);
  // Writes the final boundary.
  core::Err Close();
  std::string Take() { return std::move(out_); }

 private:
  std::string boundary_;
  std::string out_;
  bool started_ = false;
  bool closed_ = false;
};

// "form-data; name=\"<name>\"; filename=\"<filename>\"": backslashes and double quotes are
// escaped with a backslash and line breaks are percent-encoded, so that neither can end the
// header line or the quoted text.
std::string FileDisposition(std::string_view name, std::string_view filename);
// "form-data; name=\"<name>\"" with the same escaping.
std::string FieldDisposition(std::string_view name);

// 60 random hexadecimal digits.
std::string RandomBoundary();

}  // namespace tes::request
