#pragma once
// A log stream for tests that keeps every record written to it.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logger/logger.hpp"

namespace tes::request::testing {

class CaptureStream : public logger::Streamer {
 public:
  void Close() override {}
  void Flush() override {}
  bool ShouldLogSourceInfo() const override { return false; }
  bool ShouldWrite(logger::Level, std::string_view, std::string_view) const override { return true; }
  core::Err Write(const logger::Record& record) override {
    std::lock_guard<std::mutex> lock(mu_);
    records_.push_back(record);
    return core::Err();
  }
  std::string String() const override { return "Stream to memory"; }

  std::vector<logger::Record> Records() const {
    std::lock_guard<std::mutex> lock(mu_);
    return records_;
  }
  // "LEVEL msg" of every record, in order.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const auto& r : Records()) out.push_back(logger::GetLevelFromRecord(r).String() + " " + r.Get("msg").AsString());
    return out;
  }
  // The records whose message begins with prefix.
  std::vector<logger::Record> WithPrefix(const std::string& prefix) const {
    std::vector<logger::Record> out;
    for (const auto& r : Records()) {
      if (r.Get("msg").AsString().rfind(prefix, 0) == 0) out.push_back(r);
    }
    return out;
  }
  bool Contains(const std::string& text) const {
    for (const auto& line : Lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::vector<logger::Record> records_;
};

// A logger writing into a new capture stream.
inline std::pair<logger::LoggerPtr, std::shared_ptr<CaptureStream>> CaptureLogger() {
  auto stream = std::make_shared<CaptureStream>();
  return {logger::CreateWithStream("test", stream), stream};
}

}  // namespace tes::request::testing
