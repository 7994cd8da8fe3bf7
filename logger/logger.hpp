#pragma once
// Logger: the structured logger every component logs through.
//
// A logger owns a few entries (its record), an ordered list of redactors and a destination.
// Loggers form a tree: Create makes a root logger on a concrete stream, and Child, Topic,
// Scope, Record, Recordf and Records make children whose destination is their parent. Each
// logging call builds one line (time, level, message, optionally the source location),
// adds the entries of the logger and all its ancestors (nearest first) and hands it to the
// root stream. The root stream's filter is tested before anything is formatted.
//
//   auto log = logger::Create("tes-cli");
//   auto child = log->Child("storage", "upload", "bucket", name);
//   child->Infof("uploaded %s in %s", path, took);
//   child->Errorf("upload of %s failed", path, err);   // adds "err"
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/context.hpp"
#include "core/duration.hpp"
#include "core/format.hpp"
#include "core/http_server.hpp"
#include "logger/interfaces.hpp"
#include "logger/level.hpp"
#include "logger/record.hpp"
#include "logger/redactor.hpp"
#include "logger/source_info.hpp"

namespace tes::logger {

class Logger;
using LoggerPtr = std::shared_ptr<Logger>;

// A text sink over a logger: each write is logged as one message at the sink's level. The
// text is the message's format (a "%" in it is read as a formatting verb) and is not trimmed.
class LoggerWriter {
 public:
  LoggerWriter(Level level, LoggerPtr logger) : level_(level), logger_(std::move(logger)) {}
  // Logs the data; gives the whole length and never fails.
  core::Result<size_t> Write(std::string_view data) const;
  Level level() const { return level_; }
  const LoggerPtr& logger() const { return logger_; }

 private:
  Level level_;
  LoggerPtr logger_;
};

// The context key under which the HTTP middleware stores the request id (a std::string).
extern const core::ContextKey RequestIDKey;

// A message format together with the place in the code that logs it: the compiler fills
// in the file, line and function of the logging call.
struct LogFormat {
  LogFormat(const char* text, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
            const char* func = __builtin_FUNCTION())
      : text(text != nullptr ? std::string_view(text) : std::string_view()), where{file, line, func} {}
  LogFormat(std::string_view text, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
            const char* func = __builtin_FUNCTION())
      : text(text), where{file, line, func} {}
  LogFormat(const std::string& text, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
            const char* func = __builtin_FUNCTION())
      : text(text), where{file, line, func} {}

  std::string_view text;
  SourceLocation where;
};

// A topic or scope argument: text, or null (nullptr) for "this logger's own value".
class TextArg {
 public:
  TextArg(std::nullptr_t) {}
  TextArg(const char* s) {
    if (s != nullptr) v_ = s;
  }
  TextArg(std::string_view s) : v_(s) {}
  TextArg(const std::string& s) : v_(s) {}
  bool null() const { return !v_.has_value(); }
  std::string_view value() const { return v_.value_or(std::string_view()); }

 private:
  std::optional<std::string_view> v_;
};

namespace detail {
template <class T>
inline constexpr bool kIsText = std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, std::nullptr_t>;
template <class T>
inline constexpr bool kIsRedactor = std::is_same_v<T, Redactor> || std::is_same_v<T, const Redactor*> ||
                                    std::is_same_v<T, Redactor*> || std::is_same_v<T, std::shared_ptr<Redactor>> ||
                                    std::is_same_v<T, std::shared_ptr<const Redactor>>;
template <class T>
const Redactor* RedactorOf(const T& v) {
  if constexpr (std::is_same_v<T, Redactor>) {
    return &v;
  } else if constexpr (std::is_pointer_v<T>) {
    return v;
  } else {
    return v.get();
  }
}
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
  using element = T;
};
// A core::Err, or anything that converts to one (an error record).
template <class T>
inline constexpr bool kIsError = std::is_convertible_v<const T&, core::Err> && !std::is_same_v<T, std::nullptr_t>;
}  // namespace detail

class Logger final : public Streamer,
                     public FilterSetter,
                     public FilterModifier,
                     public std::enable_shared_from_this<Logger> {
  struct Private {};

 public:
  // Made by Create, CreateWithStream and the child operations.
  Logger(Private, std::shared_ptr<Streamer> stream, logger::Record record, std::vector<Redactor> redactors);
  ~Logger() override;
  // A logger on a stream with a record and redactors (CreateWithStream builds the root
  // record; this takes it as given).
  static LoggerPtr New(std::shared_ptr<Streamer> stream, logger::Record record, std::vector<Redactor> redactors);

  // ------------------------------------------------------------ child loggers
  // A child whose own record is {key: value}; empty when the value is null.
  template <class V>
  LoggerPtr Record(std::string_view key, const V& value) const {
    logger::Record r;
    SetEntry(r, key, value);
    return NewChild(std::move(r), redactors_);
  }
  // A child whose own record is {key: format applied to args}.
  template <class... A>
  LoggerPtr Recordf(std::string_view key, std::string_view format, const A&... args) const {
    logger::Record r;
    r.Set(key, core::Sprintf(format, args...));
    return NewChild(std::move(r), redactors_);
  }
  // Key, value, key, value...: keys must be text; empty keys and null values add nothing, a
  // repeated key keeps its first value, a trailing key adds nothing. No arguments: this
  // same logger.
  template <class... A>
  LoggerPtr Records(const A&... pairs) const {
    if constexpr (sizeof...(A) == 0) {
      return Self();
    } else {
      logger::Record r;
      PendingKey key;
      size_t pos = 0;
      (AddPair(r, key, pos++, pairs), ...);
      return NewChild(std::move(r), redactors_);
    }
  }
  // A child with {"topic": value}; null: this logger's own topic, if it has one.
  LoggerPtr Topic(TextArg value) const;
  // A child with {"scope": value}; null: this logger's own scope, if it has one.
  LoggerPtr Scope(TextArg value) const;
  // A child with topic and scope (null as for Topic/Scope), then params read in order:
  // redactors join the child's list; otherwise text becomes a pending key, and the next
  // value (text or not) is stored under it.
  template <class... P>
  LoggerPtr Child(TextArg topic, TextArg scope, const P&... params) const {
    logger::Record r;
    AddOwnOrGiven(r, "topic", topic);
    AddOwnOrGiven(r, "scope", scope);
    std::vector<Redactor> redactors = redactors_;
    PendingKey pending;
    (AddParam(r, redactors, pending, params), ...);
    return NewChild(std::move(r), std::move(redactors));
  }

  // ------------------------------------------------------------ reading
  // The value under key in this logger's record or the nearest ancestor's; null if none.
  core::Value GetRecord(std::string_view key) const;
  const std::string& GetTopic() const { return topic_; }
  const std::string& GetScope() const { return scope_; }
  const std::vector<Redactor>& Redactors() const { return redactors_; }

  // ------------------------------------------------------------ logging
  template <class... A>
  void Tracef(LogFormat format, const A&... args) const {
    Send(Level::TRACE, format, args...);
  }
  template <class... A>
  void Debugf(LogFormat format, const A&... args) const {
    Send(Level::DEBUG, format, args...);
  }
  template <class... A>
  void Infof(LogFormat format, const A&... args) const {
    Send(Level::INFO, format, args...);
  }
  template <class... A>
  void Warnf(LogFormat format, const A&... args) const {
    Send(Level::WARN, format, args...);
  }
  // When the last argument is an error, it is added under "err" and the message ends with
  // ", Error: " and the error's detailed form; a null last argument is dropped.
  template <class... A>
  void Errorf(LogFormat format, const A&... args) const {
    SendWithError(Level::ERROR, format, args...);
  }
  // As Errorf at FATAL. Only logs: the process goes on.
  template <class... A>
  void Fatalf(LogFormat format, const A&... args) const {
    SendWithError(Level::FATAL, format, args...);
  }
  // Any level.
  template <class... A>
  void Logf(Level level, LogFormat format, const A&... args) const {
    Send(level, format, args...);
  }

  // Whether a call at this level would be written (the filter test of every call).
  bool Enabled(Level level) const {
    if (filter_word_ != nullptr) {
      uint32_t w = filter_word_->load(std::memory_order_relaxed);
      if ((w & detail::kFilterSlow) == 0) return level.value() >= w;
    }
    return root_->ShouldWrite(level, topic_, scope_);
  }

  // ------------------------------------------------------------ stream role
  void Close() override;
  void Flush() override;
  bool ShouldLogSourceInfo() const override;
  bool ShouldWrite(Level level, std::string_view topic, std::string_view scope) const override;
  // Adds this logger's entries where the record has none, then writes through the stream.
  core::Err Write(const logger::Record& record) override;
  core::Err WriteLine(const detail::EntryList& first, const detail::EntryList& second) override;
  // "Logger(<the stream's text form>)".
  std::string String() const override;
  void SetFilterLevel(Level level) override;
  void SetFilterLevelForTopic(Level level, std::string_view topic) override;
  void SetFilterLevelForTopicAndScope(Level level, std::string_view topic, std::string_view scope) override;
  void SetFilterLevelIfUnset(Level level) override;
  void FilterLess() override;
  void FilterMore() override;

  const std::shared_ptr<Streamer>& Stream() const { return stream_; }

  // ------------------------------------------------------------ utilities
  // Runs code, then logs at INFO "<message>. executed in <duration>" through a child with
  // "duration" (seconds as a floating-point number); gives the code's results unchanged.
  template <class F>
  void TimeFunc(std::string_view message, F&& code, SourceLocation where = SourceLocation::Current()) const {
    auto start = std::chrono::steady_clock::now();
    std::forward<F>(code)();
    LogDuration(message, start, where);
  }
  template <class F>
  auto TimeFuncV(std::string_view message, F&& code, SourceLocation where = SourceLocation::Current()) const {
    auto start = std::chrono::steady_clock::now();
    auto result = std::forward<F>(code)();
    LogDuration(message, start, where);
    return result;
  }
  template <class F>
  core::Err TimeFuncE(std::string_view message, F&& code, SourceLocation where = SourceLocation::Current()) const {
    return TimeFuncV<F>(message, std::forward<F>(code), where);
  }
  // For code giving a value and an error (a core::Result).
  template <class F>
  auto TimeFuncVE(std::string_view message, F&& code, SourceLocation where = SourceLocation::Current()) const {
    return TimeFuncV<F>(message, std::forward<F>(code), where);
  }

  // The process's memory figures, logged at TRACE (Memory, Memoryf) or the given level
  // (Memoryl, Memorylf), after the format when one is given.
  void Memory() const { Memorylf(Level::TRACE, ""); }
  template <class... A>
  void Memoryf(std::string_view format, const A&... args) const {
    Memorylf(Level::TRACE, format, args...);
  }
  void Memoryl(Level level) const { Memorylf(level, ""); }
  template <class... A>
  void Memorylf(Level level, std::string_view format, const A&... args) const {
    if (!Enabled(level)) return;
    if constexpr (sizeof...(A) == 0) {
      MemoryReport(level, format, nullptr, 0);
    } else {
      const core::FmtArg list[] = {core::MakeFmtArg(args)...};
      MemoryReport(level, format, list, sizeof...(A));
    }
  }

  // A text sink at the first level given (INFO when none is given).
  template <class... L>
    requires(std::is_same_v<L, Level> && ...)
  LoggerWriter Writer(L... levels) const {
    const Level list[] = {levels..., Level::INFO};
    return LoggerWriter(list[0], Self());
  }
  // A standard output stream whose every line (with its newline) is one message at the
  // first level given (INFO when none is given); text flushed without a newline is one
  // message too.
  template <class... L>
    requires(std::is_same_v<L, Level> && ...)
  std::unique_ptr<std::ostream> AsStandardLog(L... levels) const {
    const Level list[] = {levels..., Level::INFO};
    return StandardLogAt(list[0]);
  }

  // Middleware giving every request a request id ("X-Line-Request-Id", else
  // "X-Request-Id", else a new UUID; sent back as "X-Request-Id") and its own child logger
  // in the request's context, and logging the start and the end of every request.
  core::HttpMiddleware HttpHandler() const;

  // A context carrying this logger (see FromContext).
  core::ContextPtr ToContext(const core::ContextPtr& parent) const;

 private:
  void LogDuration(std::string_view message, std::chrono::steady_clock::time_point start,
                   const SourceLocation& where) const;
  void MemoryReport(Level level, std::string_view format, const core::FmtArg* args, size_t n) const;
  std::unique_ptr<std::ostream> StandardLogAt(Level level) const;
  friend class LoggerWriter;

  LoggerPtr Self() const { return std::const_pointer_cast<Logger>(shared_from_this()); }
  LoggerPtr NewChild(logger::Record record, std::vector<Redactor> redactors) const;
  void AddOwnOrGiven(logger::Record& r, std::string_view key, const TextArg& given) const;

  template <class V>
  static void SetEntry(logger::Record& r, std::string_view key, const V& value) {
    if constexpr (detail::kIsText<V>) {
      r.Set(key, core::Value(std::string_view(value)));
    } else if constexpr (requires { r.Set(key, value); }) {
      r.Set(key, value);
    }
  }

  struct PendingKey {
    std::string text;
    bool set = false;
  };

  template <class V>
  static void AddPair(logger::Record& r, PendingKey& key, size_t pos, const V& v) {
    if (pos % 2 == 0) {
      key.set = detail::kIsText<V>;
      if constexpr (detail::kIsText<V>) key.text.assign(std::string_view(v));
      return;
    }
    if (key.set && !key.text.empty()) SetEntry(r, key.text, v);
    key.set = false;
  }

  template <class P>
  static void AddParam(logger::Record& r, std::vector<Redactor>& redactors, PendingKey& pending, const P& p) {
    if constexpr (detail::kIsRedactor<P>) {
      if (const Redactor* red = detail::RedactorOf(p); red != nullptr && red->valid()) redactors.push_back(*red);
    } else if constexpr (detail::kIsText<P>) {
      if (!pending.set) {
        pending.text.assign(std::string_view(p));
        pending.set = true;
      } else {
        r.Set(pending.text, core::Value(std::string_view(p)));
        pending.set = false;
      }
    } else {
      if (pending.set) {
        SetEntry(r, pending.text, p);
        pending.set = false;
      }
    }
  }

  template <class... A>
  void Send(Level level, const LogFormat& format, const A&... args) const {
    if (!Enabled(level)) return;
    if constexpr (sizeof...(A) == 0) {
      SendFormatted(level, format.text, format.where, nullptr, 0, core::Err());
    } else {
      const core::FmtArg list[] = {core::MakeFmtArg(args)...};
      SendFormatted(level, format.text, format.where, list, sizeof...(A), core::Err());
    }
  }

  template <class... A>
  void SendWithError(Level level, const LogFormat& format, const A&... args) const {
    if (!Enabled(level)) return;
    if constexpr (sizeof...(A) == 0) {
      SendFormatted(level, format.text, format.where, nullptr, 0, core::Err());
    } else {
      using Last = std::decay_t<std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>>;
      const core::FmtArg list[] = {core::MakeFmtArg(args)...};
      constexpr size_t n = sizeof...(A);
      if constexpr (std::is_same_v<Last, std::nullptr_t>) {
        SendFormatted(level, format.text, format.where, list, n - 1, core::Err());
      } else if constexpr (detail::kIsError<Last>) {
        core::Err err = std::get<n - 1>(std::forward_as_tuple(args...));
        if (!err) {
          SendFormatted(level, format.text, format.where, list, n - 1, core::Err());
        } else {
          SendFormatted(level, format.text, format.where, list, n, err);
        }
      } else {
        SendFormatted(level, format.text, format.where, list, n, core::Err());
      }
    }
  }

  // The send path after the filter test: build, format, redact, write, report.
  void SendFormatted(Level level, std::string_view format, const SourceLocation& where,
                     const core::FmtArg* args, size_t n, const core::Err& err) const;

  std::shared_ptr<Streamer> stream_;
  logger::Record record_;
  std::vector<Redactor> redactors_;
  // Derived once: the entries of this logger and its ancestors (nearest first, sorted),
  // the innermost concrete stream, its filter word, and the topic and scope.
  detail::EntryList chain_;
  std::string encoded_;  // the `,"key":value` texts of the chain's entries that never change
  Streamer* root_ = nullptr;
  const std::atomic<uint32_t>* filter_word_ = nullptr;
  std::string topic_;
  std::string scope_;
};

// The logger a context carries; "error.argument.missing" naming "Logger" when it carries
// none (or there is no context).
core::Result<LoggerPtr> FromContext(const core::ContextPtr& ctx);

// A byte count as text in units of 1024: 512B, 1.50KiB, 3.00GiB.
std::string BytesToString(uint64_t bytes);

// ---------------------------------------------------------------- creation

// The parameters of Create, recognised by kind.
struct CreateParams {
  LoggerPtr existing;
  std::vector<std::string> destinations;
  std::optional<Level> level;
  std::vector<std::shared_ptr<Streamer>> streams;
  std::vector<Record> records;
  std::vector<Redactor> redactors;

  template <class T>
  void Add(const T& p) {
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
    } else if constexpr (std::is_same_v<T, LoggerPtr>) {
      if (p && !existing) existing = p;
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
      if (p != nullptr) destinations.emplace_back(p);
    } else if constexpr (detail::kIsText<T>) {
      destinations.emplace_back(std::string_view(p));
    } else if constexpr (std::is_same_v<T, Level>) {
      level = p;
    } else if constexpr (std::is_same_v<T, Record>) {
      records.push_back(p);
    } else if constexpr (detail::kIsRedactor<T>) {
      if (const Redactor* r = detail::RedactorOf(p); r != nullptr && r->valid()) redactors.push_back(*r);
    } else if constexpr (detail::IsSharedPtr<T>::value) {
      using E = typename detail::IsSharedPtr<T>::element;
      if constexpr (std::is_base_of_v<Streamer, E> && !std::is_const_v<E>) {
        if (p) streams.push_back(p);
      }
    }
  }
};

LoggerPtr CreateFrom(std::string_view name, CreateParams&& params);

// A root logger. Parameters are recognised by kind: an existing logger (returned as it is,
// everything else ignored), destination texts, a Level (the filter), streams, records
// (entries added where the root has none) and redactors; anything else is ignored.
template <class... P>
LoggerPtr Create(std::string_view name, const P&... params) {
  CreateParams p;
  (p.Add(params), ...);
  return CreateFrom(name, std::move(p));
}

// A root logger named name on the streams: none: the environment decides; one: that
// stream; several: a MultiStream of them.
LoggerPtr CreateWithStreams(std::string_view name, std::vector<std::shared_ptr<Streamer>> streams);
template <class... S>
LoggerPtr CreateWithStream(std::string_view name, const S&... streams) {
  return CreateWithStreams(name, std::vector<std::shared_ptr<Streamer>>{std::shared_ptr<Streamer>(streams)...});
}

// The stream for destinations ("stdout", "stderr", "gcp", "nil", "file://path", a path).
// No destination: LOG_DESTINATION, split on ",", or standard output when it is unset.
std::shared_ptr<Streamer> CreateStreamWithDestinations(const std::vector<std::string>& destinations);
template <class... D>
std::shared_ptr<Streamer> CreateStreamWithDestination(const D&... destinations) {
  return CreateStreamWithDestinations(std::vector<std::string>{std::string(destinations)...});
}

}  // namespace tes::logger
