// Speed of the shared core layer beside reference libraries: the printf-style formatter
// against snprintf, the JSON reader against simdjson's DOM parser, and the JSON writer.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <random>
#include <string>

#include "core/duration.hpp"
#include "core/err.hpp"
#include "core/format.hpp"
#include "core/json.hpp"
#include "core/value.hpp"

using namespace tes::core;

namespace {

// ---------------------------------------------------------------- formatter

void BM_Format_Log(benchmark::State& state) {
  const std::string user = "alice@example.com";
  const int64_t id = 4711;
  const bool admin = true;
  const Err err = MakeError("io.Error", "connection reset by peer");
  const Duration took = Duration(1534 * Duration::Millisecond);
  for (auto _ : state) {
    std::string line = Sprintf("login of %s (id %d, admin %t) failed: %v after %v", user, id, admin, err, took);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_Format_Log);

void BM_Snprintf_Log(benchmark::State& state) {
  const std::string user = "alice@example.com";
  const int64_t id = 4711;
  const bool admin = true;
  const Err err = MakeError("io.Error", "connection reset by peer");
  const Duration took = Duration(1534 * Duration::Millisecond);
  for (auto _ : state) {
    // The nearest equivalent: the error's message and the duration in seconds.
    char buf[256];
    int n = std::snprintf(buf, sizeof buf, "login of %s (id %lld, admin %s) failed: %s after %gs", user.c_str(),
                          static_cast<long long>(id), admin ? "true" : "false", err.Message().c_str(), took.SecondsF());
    std::string line(buf, static_cast<size_t>(n));
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_Snprintf_Log);

// ---------------------------------------------------------------- JSON

// A document of about 10 MB: a list of records with nested objects, lists, texts with
// escapes and numbers of every form.
const std::string& Document() {
  static const std::string doc = [] {
    std::mt19937_64 rng(42);
    std::string out = "{\"generated\":\"2022-06-30T12:34:56Z\",\"records\":[";
    const char* words[] = {"alpha", "beta", "gamma \\\"quoted\\\"", "line\\nbreak", "tab\\there", "caf\\u00e9",
                           "path\\/to\\/file", "<tag>&amp;", "emoji \\ud83d\\ude00", "plain text of some length"};
    size_t i = 0;
    while (out.size() < 10 * 1024 * 1024) {
      if (i) out += ',';
      out += "{\"id\":" + std::to_string(i);
      out += ",\"name\":\"record ";
      out += words[rng() % 10];
      out += "\",\"score\":" + std::to_string(static_cast<double>(rng() % 100000) / 7.0);
      out += ",\"ratio\":" + std::to_string(rng() % 1000) + "e-" + std::to_string(rng() % 9);
      out += ",\"active\":";
      out += (rng() & 1) ? "true" : "false";
      out += ",\"owner\":null,\"tags\":[";
      for (int t = 0; t < 4; ++t) {
        if (t) out += ',';
        out += '"';
        out += words[rng() % 10];
        out += '"';
      }
      out += "],\"settings\":{\"purgeDelay\":" + std::to_string(rng() % 100000000);
      out += ",\"url\":\"https:\\/\\/hooks.example.com\\/services\\/" + std::to_string(rng()) + "\"";
      out += ",\"limits\":[" + std::to_string(rng() % 1000) + "," + std::to_string(-static_cast<int64_t>(rng() % 1000)) +
             ",1.5e3,0.25]";
      out += ",\"nested\":{\"level\":2,\"note\":\"";
      out += words[rng() % 10];
      out += "\"}}}";
      ++i;
    }
    out += "]}";
    return out;
  }();
  return doc;
}

// Steady state of a reader that keeps its document between reads, as simdjson's parser is
// kept below: the node buffer is reused and the dynamic values are built anew every time.
// The reading ends when the values are handed over; releasing them is the receiver's
// business and is measured apart (BM_Json_ReadAndRelease).
void BM_Json_Read(benchmark::State& state) {
  const std::string& text = Document();
  JsonDoc doc;
  Value v;
  for (auto _ : state) {
    Err err = doc.ParseView(text);
    if (err) state.SkipWithError(err.Message().c_str());
    v = Value::FromJSON(doc.Root());
    benchmark::DoNotOptimize(v);
    state.PauseTiming();
    v = Value();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Json_Read)->Unit(benchmark::kMillisecond);

// The same with the values released inside the measured time.
void BM_Json_ReadAndRelease(benchmark::State& state) {
  const std::string& text = Document();
  JsonDoc doc;
  for (auto _ : state) {
    Err err = doc.ParseView(text);
    if (err) state.SkipWithError(err.Message().c_str());
    Value v = Value::FromJSON(doc.Root());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Json_ReadAndRelease)->Unit(benchmark::kMillisecond);

void BM_Simdjson_Parse(benchmark::State& state) {
  const std::string& text = Document();
  simdjson::padded_string padded(text);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    auto error = parser.parse(padded).get(root);
    if (error) state.SkipWithError(simdjson::error_message(error));
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Simdjson_Parse)->Unit(benchmark::kMillisecond);

void BM_Json_Write(benchmark::State& state) {
  JsonDoc doc;
  if (Err err = doc.ParseView(Document())) state.SkipWithError(err.Message().c_str());
  const Value v = Value::FromJSON(doc.Root());
  size_t written = 0;
  std::string out;  // reused between writes, as a writer of many documents keeps its buffer
  for (auto _ : state) {
    out.clear();
    JsonWriter w(out);
    v.WriteJSON(w);
    written += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(written));
}
BENCHMARK(BM_Json_Write)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
