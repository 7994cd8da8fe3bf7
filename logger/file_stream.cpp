/*
 * Appends log lines to one file, creating the file and any missing parent directories when output
 * is first opened. OpenOutput opens only while no descriptor is held, and Close takes the stream's
 * lock before closing.
 */
#include "logger/file_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "logger/failures.hpp"

namespace tes::logger {

namespace {

// Creates dir and its missing parents with permissions 0777 (before the umask).
core::Err MakeDirs(const std::string& dir) {
  if (dir.empty()) return core::Err();
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return core::Err();
    return fail::SystemError("mkdir", dir, ENOTDIR);
  }
  size_t slash = dir.find_last_of('/');
  // Repeated slashes before the last part are skipped, so for "a//b" the parent is "a". A path
  // whose only slash is its first character, such as "/x", has no parent to make.
  if (slash != std::string::npos && slash > 0) {
    size_t end = dir.find_last_not_of('/', slash);
    if (end != std::string::npos) {
      if (core::Err err = MakeDirs(dir.substr(0, end + 1))) return err;
    }
  }
  // EEXIST is accepted, since the directory may have been created between the stat and the mkdir.
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return fail::SystemError("mkdir", dir, errno);
  return core::Err();
}

std::string DirOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  // A file directly under the root has "/" as its directory. A bare name has none, and MakeDirs
  // then does nothing.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

FileStream::FileStream(std::string path, StreamSettings settings)
    : TextStream(settings, !settings.Unbuffered), path_(std::move(path)) {
  owns_fd_ = true;
  output_name_ = path_;
}

FileStream::~FileStream() = default;

core::Err FileStream::OpenOutput() {
  if (fd_ >= 0) return core::Err();
  if (core::Err err = MakeDirs(DirOf(path_))) return err;
  // O_APPEND sends each write to the current end of the file, even when other writers append to
  // it.
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return fail::SystemError("open", path_, errno);
  fd_ = fd;
  return core::Err();
}

void FileStream::Close() {
  std::lock_guard lock(mu_);
  CloseLocked();
}

}  // namespace tes::logger
