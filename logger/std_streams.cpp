/*
 * Binds the two standard streams to descriptors 1 and 2; only standard output's buffering follows
 * Unbuffered.
 */
#include "logger/stderr_stream.hpp"
#include "logger/stdout_stream.hpp"

namespace tes::logger {

StdoutStream::StdoutStream(StreamSettings settings) : TextStream(settings, !settings.Unbuffered) {
  fd_ = 1;
  output_name_ = "/dev/stdout";
}

StderrStream::StderrStream(StreamSettings settings) : TextStream(settings, false) {
  fd_ = 2;
  output_name_ = "/dev/stderr";
}

}  // namespace tes::logger
