// The logger against spdlog: the cost of a call below the filter, and the rate of buffered
// JSON lines to a file.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/time.hpp"
#include "logger/file_stream.hpp"
#include "logger/logger.hpp"

namespace {

using tes::logger::Level;

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("tes-bench-") + std::to_string(::getpid()) + "-" + name))
      .string();
}

// A DEBUG call on a child logger whose stream filters at INFO.
void BM_Logger_Filtered(benchmark::State& state) {
  std::string path = TempPath("filtered.log");
  tes::logger::StreamSettings s;
  s.FilterLevel = Level::INFO;
  auto root = tes::logger::Create("bench", std::make_shared<tes::logger::FileStream>(path, s));
  auto child = root->Child("bench", "filtered");
  int64_t i = 0;
  for (auto _ : state) {
    child->Debugf("value %d of %s", i++, "loop");
    benchmark::ClobberMemory();
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_Logger_Filtered);

void BM_Spdlog_Filtered(benchmark::State& state) {
  auto log = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
  log->set_level(spdlog::level::info);
  int64_t i = 0;
  for (auto _ : state) {
    log->debug("value {} of {}", i++, "loop");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Spdlog_Filtered);

// An INFO call with two arguments through a child logger with three entries, to a buffered
// file stream writing Bunyan lines.
void BM_Logger_FileLine(benchmark::State& state) {
  std::string path = TempPath("fileline.log");
  {
    tes::logger::StreamSettings s;
    s.FilterLevel = Level::INFO;
    auto root = tes::logger::Create("bench", std::make_shared<tes::logger::FileStream>(path, s));
    auto child = root->Records("request", "6f1c2a", "user", "alice", "count", 3);
    int64_t i = 0;
    for (auto _ : state) child->Infof("processed %s in %d ms", "item", i++ & 1023);
    root->Close();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes_per_line"] =
      static_cast<double>(std::filesystem::file_size(path)) / static_cast<double>(state.iterations());
  std::filesystem::remove(path);
}
BENCHMARK(BM_Logger_FileLine);

// spdlog writing a line of the same JSON shape and length to its basic file sink.
void BM_Spdlog_FileLine(benchmark::State& state) {
  std::string path = TempPath("spdlog.log");
  {
    auto log = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::basic_file_sink_mt>(path));
    log->set_pattern("%v");
    log->set_level(spdlog::level::info);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const int pid = ::getpid();
    const long tid = ::syscall(SYS_gettid);
    // The time text is given ready-made, which only favours spdlog.
    const std::string time = tes::core::Time::Now().RFC3339();
    int64_t i = 0;
    for (auto _ : state) {
      log->info(
          "{{\"count\":3,\"hostname\":\"{}\",\"level\":30,\"msg\":\"processed {} in {} ms\",\"name\":\"bench\","
          "\"pid\":{},\"request\":\"6f1c2a\",\"scope\":\"main\",\"tid\":{},\"time\":\"{}\",\"topic\":\"main\","
          "\"user\":\"alice\",\"v\":0}}",
          host, "item", i++ & 1023, pid, tid, time);
    }
    log->flush();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes_per_line"] =
      static_cast<double>(std::filesystem::file_size(path)) / static_cast<double>(state.iterations());
  std::filesystem::remove(path);
}
BENCHMARK(BM_Spdlog_FileLine);

}  // namespace

BENCHMARK_MAIN();
