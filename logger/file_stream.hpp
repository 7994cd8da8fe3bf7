#pragma once
// FileStream: lines appended to the file at Path, buffered unless Unbuffered. The file and
// its missing directories are created at the first write (directories 0777, the file 0644,
// both before the process's file-creation mask). After Close the stream stays closed.
#include <string>

#include "logger/text_stream.hpp"

namespace tes::logger {

class FileStream final : public TextStream {
 public:
  explicit FileStream(std::string path, StreamSettings settings = {});
  ~FileStream() override;

  const std::string& Path() const { return path_; }
  // "Stream to <path>", "Unbuffered " before it when unbuffered, ", Filter: <level>" after
  // it when a filter level is set.
  std::string String() const override { return DescribeAs(path_); }
  void Close() override;

 protected:
  core::Err OpenOutput() override;

 private:
  std::string path_;
};

}  // namespace tes::logger
