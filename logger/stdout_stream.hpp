#pragma once
// StdoutStream: lines to standard output, buffered unless Unbuffered.
#include "logger/text_stream.hpp"

namespace tes::logger {

class StdoutStream final : public TextStream {
 public:
  explicit StdoutStream(StreamSettings settings = {});
  // "Stream to stdout", "Unbuffered " before it when unbuffered, ", Filter: <level>" after
  // it when a filter level is set.
  std::string String() const override { return DescribeAs("stdout"); }
};

}  // namespace tes::logger
