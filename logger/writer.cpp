/*
 * Routes text written to a standard output stream into the logger, line by line. StandardLogAt
 * gives a stream whose LineBuf gathers characters and passes each finished line, newline included,
 * to a LoggerWriter. That writer logs the line at a fixed level. Any unterminated tail is passed
 * on when the stream is synced or destroyed.
 */
#include <ostream>
#include <streambuf>

#include "logger/logger.hpp"

namespace tes::logger {

core::Result<size_t> LoggerWriter::Write(std::string_view data) const {
  // With no logger the text is dropped, yet the full size is still reported, so callers see the
  // write as complete.
  if (logger_) logger_->Logf(level_, LogFormat(data, __FILE__, __LINE__, __func__));
  return data.size();
}

namespace {

// Collects characters and hands every completed line, newline included, to the sink.
class LineBuf final : public std::streambuf {
 public:
  explicit LineBuf(LoggerWriter sink) : sink_(std::move(sink)) {}
  ~LineBuf() override { Emit(); }

 protected:
  int_type overflow(int_type ch) override {
    // An end-of-file marker adds nothing and is answered with a non-EOF value, which the stream
    // takes as success.
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    pending_.push_back(traits_type::to_char_type(ch));
    if (ch == '\n') Emit();
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) {
      pending_.push_back(s[i]);
      if (s[i] == '\n') Emit();
    }
    return n;
  }
  int sync() override {
    Emit();
    return 0;
  }

 private:
  void Emit() {
    if (pending_.empty()) return;
    std::string line;
    line.swap(pending_);
    sink_.Write(line);
  }
  LoggerWriter sink_;
  std::string pending_;
};

class StandardLog final : public std::ostream {
 public:
  // The base is built with no buffer because buf_ is constructed only after it; the stream is
  // pointed at buf_ once buf_ exists.
  explicit StandardLog(LoggerWriter sink) : std::ostream(nullptr), buf_(std::move(sink)) { rdbuf(&buf_); }
  // Syncs while buf_ still exists, so a partial last line reaches the logger.
  ~StandardLog() override { buf_.pubsync(); }

 private:
  LineBuf buf_;
};

}  // namespace

std::unique_ptr<std::ostream> Logger::StandardLogAt(Level level) const {
  return std::make_unique<StandardLog>(LoggerWriter(level, Self()));
}

}  // namespace tes::logger
