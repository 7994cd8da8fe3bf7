#pragma once
// Bytes: an immutable, shared byte buffer. Copies share the same bytes, so a body handed
// from a payload to a request, to a log line and back to the caller is never copied. The
// nil buffer (never given any data) differs from an empty one: the JSON form of a body
// writes null for the first and "" for the second.
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace tes::request {

class Bytes {
 public:
  // The nil buffer.
  Bytes() = default;
  // Takes the text over without copying it.
  Bytes(std::string s) {
    auto p = std::make_shared<const std::string>(std::move(s));
    data_ = p->data();
    size_ = p->size();
    owner_ = std::move(p);
  }
  Bytes(const char* s) : Bytes(std::string(s)) {}
  Bytes(std::string_view s) : Bytes(std::string(s)) {}
  Bytes(const void* p, size_t n) : Bytes(std::string(static_cast<const char*>(p), n)) {}

  // A buffer of n bytes whose contents the caller fills through the returned pointer before
  // sharing the result; the bytes start undefined.
  static Bytes Allocate(size_t n, char** out) {
    std::shared_ptr<char[]> buf(new char[n == 0 ? 1 : n]);
    Bytes b;
    b.data_ = buf.get();
    b.size_ = n;
    *out = buf.get();
    b.owner_ = std::move(buf);
    return b;
  }

  bool IsNil() const { return owner_ == nullptr; }
  const char* data() const { return data_ ? data_ : ""; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return std::string_view(data(), size_); }
  std::string str() const { return std::string(view()); }
  const unsigned char* udata() const { return reinterpret_cast<const unsigned char*>(data()); }

  // Equal contents; a nil buffer equals only a nil buffer.
  friend bool operator==(const Bytes& a, const Bytes& b) {
    if (a.IsNil() != b.IsNil()) return false;
    return a.view() == b.view();
  }
  // Same underlying storage (for tests of sharing).
  bool SharesWith(const Bytes& o) const { return owner_ == o.owner_ && data_ == o.data_; }

 private:
  std::shared_ptr<const void> owner_;
  const char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace tes::request
