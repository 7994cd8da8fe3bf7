#pragma once
// Call stacks captured when an error record is raised, resolved lazily through the
// executable's symbol and line information.
#include <cstdint>
#include <string>
#include <vector>

#include "core/format.hpp"

namespace tes::core {
class JsonWriter;
}

namespace tes::errors {

// One captured return address.
class StackFrame {
 public:
  StackFrame() = default;
  explicit StackFrame(uintptr_t pc) : pc_(pc) {}

  uintptr_t PC() const { return pc_; }
  // The function's qualified name; "unknown" when the address does not resolve.
  std::string FuncName() const;
  // The full source file path; "unknown" when the address does not resolve.
  std::string Filepath() const;
  // The line number; 0 when the address does not resolve.
  int Line() const;

  // "unknown", or "<function> <path>:<line>".
  std::string MarshalText() const;
  // {"func":...,"line":...,"path":...}
  void WriteJSON(core::JsonWriter& w) const;
  std::string MarshalJSON() const;

  // d: line; n: short function name; s: base name of the path (+s: function, newline, tab,
  // full path); v: the s form, a colon and the line.
  void Format(std::string& out, const core::FmtSpec& spec) const;
  const char* TypeName() const { return "errors.StackFrame"; }

  friend bool operator==(const StackFrame&, const StackFrame&) = default;

 private:
  uintptr_t pc_ = 0;
};

// Frames innermost first, at most 32.
class StackTrace : public std::vector<StackFrame> {
 public:
  static constexpr int kMaxFrames = 32;

  // Fills the stack with a fresh capture that starts skip frames above the caller of
  // Initialize (skip 0: the caller of Initialize is the first frame).
  __attribute__((noinline)) void Initialize(int skip = 0);

  // s: "[f1 f2]"; v: the same with frames in their v form; +v: each frame on a new line in
  // its +v form; #v: "{f1, f2}".
  void Format(std::string& out, const core::FmtSpec& spec) const;
  const char* TypeName() const { return "errors.StackTrace"; }
};

}  // namespace tes::errors
