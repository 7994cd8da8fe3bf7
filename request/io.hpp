#pragma once
// Byte streams of the request layer: payloads and attachments are read from a Reader, a
// response body can be copied into a Writer. A Reader that also implements Seeker can be
// repositioned, which is what lets a request be sent again with the same body.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/err.hpp"
#include "request/bytes.hpp"

namespace tes::request {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to n bytes into p. Gives the count read (more than 0 unless n is 0) and no
  // error; at the end of the stream 0 and core::EndOfStream(); on a failure the count
  // read before it and the failure.
  virtual core::Result<size_t> Read(char* p, size_t n) = 0;
};

enum class Whence { Start, Current, End };

class Seeker {
 public:
  virtual ~Seeker() = default;
  // Moves the position; gives the new offset from the start.
  virtual core::Result<int64_t> Seek(int64_t offset, Whence whence) = 0;
};

class Closer {
 public:
  virtual ~Closer() = default;
  virtual core::Err Close() = 0;
};

class ReadSeeker : public Reader, public Seeker {};
class ReadCloser : public Reader, public Closer {};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all n bytes or fails; gives the count written.
  virtual core::Result<size_t> Write(const char* p, size_t n) = 0;
};

// The stream's Seeker role, or null when it cannot be repositioned.
inline Seeker* AsSeeker(Reader* r) { return dynamic_cast<Seeker*>(r); }

// Moves a seekable stream back to its start.
core::Err Rewind(Reader& r);

// Reads the stream to its end. The end-of-stream marker is not a failure.
core::Result<std::string> ReadAll(Reader& r);

// Copies the stream into the writer until its end; gives the bytes copied (also on failure).
std::pair<int64_t, core::Err> Copy(Writer& dst, Reader& src);

// A seekable stream over shared bytes.
class BytesReader : public ReadSeeker, public Closer {
 public:
  explicit BytesReader(Bytes b) : b_(std::move(b)) {}
  core::Result<size_t> Read(char* p, size_t n) override;
  core::Result<int64_t> Seek(int64_t offset, Whence whence) override;
  core::Err Close() override { return core::Err(); }
  size_t Remaining() const { return b_.size() - pos_; }

 private:
  Bytes b_;
  size_t pos_ = 0;
};

// A stream that cannot be repositioned, over shared bytes (pipes and sockets behave so).
class OnceReader : public Reader {
 public:
  explicit OnceReader(Bytes b) : b_(std::move(b)) {}
  core::Result<size_t> Read(char* p, size_t n) override;

 private:
  Bytes b_;
  size_t pos_ = 0;
};

// A seekable stream over a file, opened for reading.
class FileReader : public ReadSeeker, public Closer {
 public:
  ~FileReader() override;
  static core::Result<std::shared_ptr<FileReader>> Open(const std::string& path);
  core::Result<size_t> Read(char* p, size_t n) override;
  core::Result<int64_t> Seek(int64_t offset, Whence whence) override;
  core::Err Close() override;

 private:
  explicit FileReader(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A writer that collects the bytes in memory.
class StringWriter : public Writer {
 public:
  core::Result<size_t> Write(const char* p, size_t n) override {
    s_.append(p, n);
    return n;
  }
  const std::string& str() const { return s_; }
  std::string Take() { return std::move(s_); }

 private:
  std::string s_;
};

// A writer into a file descriptor it does not own.
class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  core::Result<size_t> Write(const char* p, size_t n) override;

 private:
  int fd_;
};

// The failure of a system call, with its errno text ("open x: no such file or directory").
core::Err SystemError(std::string_view op, int errnum);

}  // namespace tes::request
