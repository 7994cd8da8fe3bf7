/*
 * Implements the stream helpers and three concrete streams. ReadAll and Copy call Read until the
 * end marker, treat EndOfStream as a normal stop, and hand back any other failure together with
 * the bytes already handled. BytesReader and OnceReader share the same read logic over Bytes, but
 * only BytesReader can seek, so Rewind succeeds on it and fails on OnceReader. FileReader owns its
 * descriptor and closes it at most once, in Close or in the destructor. FdWriter retries partial
 * and interrupted writes.
 */
#include "request/io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/format.hpp"

namespace tes::request {

core::Err SystemError(std::string_view op, int errnum) {
  std::string msg(op);
  msg.append(": ");
  std::string text = std::strerror(errnum);
  // The lower-case form reads better inside longer messages.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  msg.append(text);
  return core::MakeError("os.SyscallError", std::move(msg));
}

core::Err Rewind(Reader& r) {
  Seeker* s = AsSeeker(&r);
  if (s == nullptr) return core::PlainError("stream cannot be repositioned");
  // Only the seek's error is kept; the new offset is discarded.
  return s->Seek(0, Whence::Start).err();
}

core::Result<std::string> ReadAll(Reader& r) {
  std::string out;
  // A stream over bytes in memory says how much is left: one exact allocation.
  if (auto* b = dynamic_cast<BytesReader*>(&r)) out.reserve(b->Remaining());
  char buf[16 * 1024];
  for (;;) {
    auto got = r.Read(buf, sizeof buf);
    // The chunk is appended before the error is checked, because Read may return bytes together
    // with a failure. Those bytes then reach the caller along with the failure.
    out.append(buf, got.value());
    if (got.err()) {
      if (got.err() == core::EndOfStream()) return out;
      return core::Result<std::string>(std::move(out), got.err());
    }
  }
}

std::pair<int64_t, core::Err> Copy(Writer& dst, Reader& src) {
  char buf[32 * 1024];
  int64_t total = 0;
  for (;;) {
    auto got = src.Read(buf, sizeof buf);
    size_t n = got.value();
    if (n > 0) {
      auto w = dst.Write(buf, n);
      // On a writer failure the total includes the part of this chunk the writer accepted. For
      // example, 65536 bytes copied earlier plus 100 accepted from the failing chunk gives 65636.
      if (w.err()) return {total + static_cast<int64_t>(w.value()), w.err()};
      total += static_cast<int64_t>(n);
    }
    if (got.err()) {
      if (got.err() == core::EndOfStream()) return {total, core::Err()};
      return {total, got.err()};
    }
  }
}

core::Result<size_t> BytesReader::Read(char* p, size_t n) {
  if (n == 0) return size_t{0};
  // At or past the end, including after a Seek beyond the size, Read gives 0 and EndOfStream.
  if (pos_ >= b_.size()) return core::Result<size_t>(size_t{0}, core::EndOfStream());
  size_t k = std::min(n, b_.size() - pos_);
  std::memcpy(p, b_.data() + pos_, k);
  pos_ += k;
  return k;
}

core::Result<int64_t> BytesReader::Seek(int64_t offset, Whence whence) {
  // With 10 bytes, Seek(-3, End) gives base 10 and moves to 7. Seek(2, Current) at position 7
  // moves to 9.
  int64_t base = whence == Whence::Start ? 0 : whence == Whence::Current ? static_cast<int64_t>(pos_) : static_cast<int64_t>(b_.size());
  int64_t to = base + offset;
  if (to < 0) return core::Err(core::PlainError("BytesReader.Seek: negative position"));
  // Positions past the end are accepted; the next Read then reports the end.
  pos_ = static_cast<size_t>(to);
  return to;
}

core::Result<size_t> OnceReader::Read(char* p, size_t n) {
  if (n == 0) return size_t{0};
  if (pos_ >= b_.size()) return core::Result<size_t>(size_t{0}, core::EndOfStream());
  size_t k = std::min(n, b_.size() - pos_);
  std::memcpy(p, b_.data() + pos_, k);
  pos_ += k;
  return k;
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

core::Result<std::shared_ptr<FileReader>> FileReader::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // The error text names the path, as in "open <path>: no such file or directory".
  if (fd < 0) return SystemError("open " + path, errno);
  // Plain new is used because the constructor is private, which rules out make_shared.
  return std::shared_ptr<FileReader>(new FileReader(fd));
}

core::Result<size_t> FileReader::Read(char* p, size_t n) {
  if (n == 0) return size_t{0};
  if (fd_ < 0) return core::Result<size_t>(size_t{0}, core::PlainError("read: file already closed"));
  for (;;) {
    ssize_t k = ::read(fd_, p, n);
    if (k > 0) return static_cast<size_t>(k);
    if (k == 0) return core::Result<size_t>(size_t{0}, core::EndOfStream());
    // A read interrupted by a signal is retried rather than reported.
    if (errno == EINTR) continue;
    return core::Result<size_t>(size_t{0}, SystemError("read", errno));
  }
}

core::Result<int64_t> FileReader::Seek(int64_t offset, Whence whence) {
  if (fd_ < 0) return core::Err(core::PlainError("seek: file already closed"));
  int w = whence == Whence::Start ? SEEK_SET : whence == Whence::Current ? SEEK_CUR : SEEK_END;
  off_t to = ::lseek(fd_, offset, w);
  if (to < 0) return core::Err(SystemError("seek", errno));
  return static_cast<int64_t>(to);
}

core::Err FileReader::Close() {
  if (fd_ < 0) return core::PlainError("close: file already closed");
  int rc = ::close(fd_);
  // The descriptor is marked closed even when close fails, so the destructor never closes it a
  // second time. Later calls then report that the file is already closed.
  fd_ = -1;
  return rc == 0 ? core::Err() : SystemError("close", errno);
}

core::Result<size_t> FdWriter::Write(const char* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    // Short writes advance done, and the loop writes the rest. On failure the count already
    // written is returned with the error.
    ssize_t k = ::write(fd_, p + done, n - done);
    if (k < 0) {
      if (errno == EINTR) continue;
      return core::Result<size_t>(done, SystemError("write", errno));
    }
    done += static_cast<size_t>(k);
  }
  return done;
}

}  // namespace tes::request
