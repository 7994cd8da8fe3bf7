#pragma once
// The converters: Bunyan JSON log lines (the default), the AWS CloudWatch shape (level
// names, "message") and the Google Cloud Logging shape (numeric "severity", "message").
#include <memory>

#include "logger/interfaces.hpp"

namespace tes::logger {

class BunyanConverter final : public Converter {
 public:
  // "time" holding a point in time becomes RFC 3339 text at whole seconds.
  Record Convert(const Record& record) const override;
  void ConvertView(detail::EntryList& view, detail::ConvertScratch& scratch) const override;
};

class CloudWatchConverter final : public Converter {
 public:
  // "level" as its name ("INFO" when absent), "message" from "msg", "time" as text;
  // "name", "msg" and "v" removed.
  Record Convert(const Record& record) const override;
  void ConvertView(detail::EntryList& view, detail::ConvertScratch& scratch) const override;
};

class StackDriverConverter final : public Converter {
 public:
  // "severity" from "level", "message" from "msg", "time" as text; "level", "name", "msg"
  // and "v" removed.
  Record Convert(const Record& record) const override;
  void ConvertView(detail::EntryList& view, detail::ConvertScratch& scratch) const override;
};

// The Google Cloud Logging severity of a level: 100 for TRACE and DEBUG, 200 INFO, 400 WARN,
// 500 ERROR, 600 FATAL, 800 ALWAYS, 200 for any other value.
int Severity(Level level);

// By LOG_CONVERTER (default "bunyan"): "bunyan"/"default", "aws"/"cloudwatch",
// "gcp"/"google"/"stackdriver"; any other text gives the Bunyan converter.
std::shared_ptr<const Converter> GetConverterFromEnvironment();

}  // namespace tes::logger
