/*
 * Turns destination texts into output streams and builds root loggers over them.
 * CreateStreamWithDestinations reads DEBUG and LOG_SOURCEINFO once. It takes the given list, or
 * else splits LOG_DESTINATION on commas, and maps each piece through StreamFor; several pieces are
 * joined in a MultiStream. StreamOf drops null streams and falls back to that environment-driven
 * default. CreateFrom adds a filter level, extra records and redactors before handing the stream
 * and a RootRecord to Logger::New.
 */
#include <unistd.h>

#include <climits>

#include "core/env.hpp"
#include "logger/converter.hpp"
#include "logger/file_stream.hpp"
#include "logger/logger.hpp"
#include "logger/multi_stream.hpp"
#include "logger/nil_stream.hpp"
#include "logger/stderr_stream.hpp"
#include "logger/stdout_stream.hpp"

namespace tes::logger {

namespace {

std::string HostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  // The buffer starts zeroed and gethostname may fill all but its last byte, so the result is
  // always terminated; on failure the host name is empty.
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}


std::string Trimmed(std::string_view s) {
  const char* ws = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(ws);
  // Whitespace only, or nothing at all, gives npos, so the trimmed text is empty.
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::shared_ptr<Streamer> StreamFor(const std::string& destination, bool debug, bool sourceInfo) {
  // Keyword matching ignores case and surrounding whitespace: "  STDOUT " selects stdout.
  std::string key = Lower(Trimmed(destination));
  StreamSettings s;
  if (key == "stdout") {
    s.Unbuffered = debug;
    s.SourceInfo = sourceInfo;
    return std::make_shared<StdoutStream>(s);
  }
  // Standard error is built without settings, so DEBUG and source info do not change it.
  if (key == "stderr") return std::make_shared<StderrStream>();
  if (key == "gcp" || key == "google" || key == "googlecloud") {
    // The cloud form is unbuffered even without DEBUG and converts each record with
    // StackDriverConverter.
    s.Unbuffered = true;
    s.SourceInfo = sourceInfo;
    s.Converter = std::make_shared<StackDriverConverter>();
    return std::make_shared<StdoutStream>(s);
  }
  if (key == "nil" || key == "null" || key == "void" || key == "nether" || key == "blackhole") {
    return std::make_shared<NilStream>();
  }
  // Anything else is taken exactly as received.
  if (destination.rfind("file://", 0) == 0) {
    s.Unbuffered = debug;
    return std::make_shared<FileStream>(destination.substr(7), s);
  }
  // An empty piece, such as the one after a trailing comma, writes to stdout.
  if (destination.empty()) {
    s.Unbuffered = debug;
    s.SourceInfo = sourceInfo;
    return std::make_shared<StdoutStream>(s);
  }
  s.Unbuffered = debug;
  s.SourceInfo = sourceInfo;
  return std::make_shared<FileStream>(destination, s);
}

}  // namespace

std::shared_ptr<Streamer> CreateStreamWithDestinations(const std::vector<std::string>& destinations) {
  bool debug = core::GetEnvAsBool("DEBUG", false);
  bool sourceInfo = debug || core::GetEnvAsBool("LOG_SOURCEINFO", false);
  std::vector<std::string> list = destinations;
  if (list.empty()) {
    const char* v = std::getenv("LOG_DESTINATION");
    // Set but empty counts as unset.
    if (v == nullptr || *v == '\0') {
      StreamSettings s;
      s.Unbuffered = debug;
      s.SourceInfo = sourceInfo;
      return std::make_shared<StdoutStream>(s);
    }
    // Only the variable is split: a caller's destination may hold a comma.
    std::string_view all = v;
    size_t start = 0;
    while (true) {
      size_t comma = all.find(',', start);
      // Pieces keep their whitespace, so "stdout, errors.log" yields the file " errors.log" with
      // its leading space, and "stdout," yields a second, empty piece.
      list.emplace_back(all.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  std::vector<std::shared_ptr<Streamer>> streams;
  for (const auto& d : list) streams.push_back(StreamFor(d, debug, sourceInfo));
  // A single destination is returned bare, without a MultiStream around it.
  if (streams.size() == 1) return streams.front();
  return std::make_shared<MultiStream>(std::move(streams));
}

namespace {

std::shared_ptr<Streamer> StreamOf(std::vector<std::shared_ptr<Streamer>> streams) {
  std::vector<std::shared_ptr<Streamer>> given;
  for (auto& s : streams) {
    // Null entries are skipped; with none left, the default from CreateStreamWithDestinations({})
    // is used.
    if (s) given.push_back(std::move(s));
  }
  if (given.empty()) return CreateStreamWithDestinations({});
  if (given.size() == 1) return given.front();
  return std::make_shared<MultiStream>(std::move(given));
}

Record RootRecord(std::string_view name) {
  Record r;
  r.Set("name", core::Value(name));
  r.Set("hostname", core::Value(HostName()));
  r.Set("pid", core::Value(static_cast<int64_t>(::getpid())));
  r.Set("tid", detail::ThreadIDValue());
  r.Set("topic", core::Value("main"));
  r.Set("scope", core::Value("main"));
  r.Set("v", core::Value(0));
  return r;
}

}  // namespace

LoggerPtr CreateWithStreams(std::string_view name, std::vector<std::shared_ptr<Streamer>> streams) {
  return Logger::New(StreamOf(std::move(streams)), RootRecord(name), {});
}

LoggerPtr CreateFrom(std::string_view name, CreateParams&& params) {
  // An existing logger is returned as it is, and every other parameter is then ignored.
  if (params.existing) return params.existing;
  Level filter = params.level.value_or(GetLevelFromEnvironment());
  std::vector<std::shared_ptr<Streamer>> streams = std::move(params.streams);
  // Each destination is passed alone, so a given "a.log,b.log" stays one file name.
  for (const auto& d : params.destinations) streams.push_back(CreateStreamWithDestinations({d}));
  std::shared_ptr<Streamer> stream = StreamOf(std::move(streams));
  // Only a stream that implements FilterSetter takes the level, and only if it has none yet, so a
  // stream built with its own FilterLevel keeps it.
  if (auto* f = dynamic_cast<FilterSetter*>(stream.get())) f->SetFilterLevelIfUnset(filter);
  // Set never replaces, so extra records cannot change the base entries.
  Record r = RootRecord(name);
  for (const auto& extra : params.records) r.Merge(extra);
  return Logger::New(std::move(stream), std::move(r), std::move(params.redactors));
}

}  // namespace tes::logger
