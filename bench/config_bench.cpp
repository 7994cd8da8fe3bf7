// Reading and writing a large backup document (10,000 tenants with a messaging
// configuration of a few hundred bytes each, 1,000 storages, 1,000 destinations of mixed
// kinds), beside simdjson's plain DOM parse of the same bytes.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <memory>
#include <string>

#include "bench/sample_document.hpp"

using namespace tes;

namespace {

const cmd::Config& Document() {
  static const cmd::Config doc = bench::MakeDocument(1000, 1000, 10000);
  return doc;
}

const std::string& DocumentText() {
  static const std::string text = *Document().MarshalJSON();
  return text;
}

void BM_Config_Write(benchmark::State& state) {
  const cmd::Config& doc = Document();
  size_t bytes = 0;
  for (auto _ : state) {
    auto out = doc.MarshalJSON();
    if (!out.ok()) state.SkipWithError("write failed");
    bytes += out->size();
    benchmark::DoNotOptimize(out->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Config_Write)->Unit(benchmark::kMillisecond);

void BM_Config_Read(benchmark::State& state) {
  const std::string& text = DocumentText();
  for (auto _ : state) {
    auto doc = std::make_unique<cmd::Config>();
    if (doc->UnmarshalJSON(text)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(doc->Tenants.data());
    // Only the reading is measured, not the release of what was read.
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["doc_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_Config_Read)->Unit(benchmark::kMillisecond);

void BM_Simdjson_Config(benchmark::State& state) {
  const std::string& text = DocumentText();
  simdjson::padded_string padded(text);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(padded).get(root)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Simdjson_Config)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
