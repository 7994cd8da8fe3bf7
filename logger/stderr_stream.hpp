#pragma once
// StderrStream: lines to standard error, never buffered; Flush and Close do nothing.
#include "logger/text_stream.hpp"

namespace tes::logger {

class StderrStream final : public TextStream {
 public:
  // Unbuffered is ignored: standard error is never buffered.
  explicit StderrStream(StreamSettings settings = {});
  std::string String() const override { return "Stream to stderr"; }
  void Flush() override {}
  void Close() override {}
};

}  // namespace tes::logger
