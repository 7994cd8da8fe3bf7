/*
 * Captures call stacks as raw return addresses and works out function, file and line only when a
 * frame is asked for them. StackTrace::Initialize walks the stack with the unwinder through
 * CollectFrame, drops its own frame and stops at 32 frames; each StackFrame keeps only its
 * address. Every accessor and formatter goes through one process-wide Symbolizer, which reads
 * symbol and line data with elfutils and caches the result for each address under a mutex, so
 * asking the same frame again costs one map lookup.
 */
#include "errors/stack.hpp"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <unwind.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/json.hpp"

namespace tes::errors {

namespace {

struct Resolved {
  std::string func = "unknown";
  std::string path = "unknown";
  int line = 0;
};

// __cxa_demangle returns a malloc'd buffer, which std::free releases here. Any nonzero status, as
// for a name that is not a mangled C++ name, gives the input back unchanged.
std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  if (status == 0 && out) return out.get();
  return name;
}

// One symbol reader for the process, opened on first use; resolutions are cached by address.
class Symbolizer {
 public:
  static Symbolizer& Get() {
    static Symbolizer* s = new Symbolizer();  // lives for the whole process
    return *s;
  }

  // The lock also covers Lookup, so only one thread at a time uses the elfutils session. Once
  // 100000 addresses are cached, new results are still returned but no longer stored.
  Resolved Resolve(uintptr_t pc) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = cache_.find(pc);
    if (it != cache_.end()) return it->second;
    Resolved r = Lookup(pc);
    if (cache_.size() < 100000) cache_.emplace(pc, r);
    return r;
  }

 private:
  // Reports the modules mapped into this process once. If the session fails to start or either
  // report step fails, dwfl_ stays null and every Lookup returns the Resolved defaults ("unknown",
  // "unknown", 0).
  Symbolizer() {
    callbacks_.find_elf = dwfl_linux_proc_find_elf;
    callbacks_.find_debuginfo = dwfl_standard_find_debuginfo;
    callbacks_.debuginfo_path = nullptr;
    dwfl_ = dwfl_begin(&callbacks_);
    if (dwfl_ != nullptr) {
      if (dwfl_linux_proc_report(dwfl_, getpid()) != 0 || dwfl_report_end(dwfl_, nullptr, nullptr) != 0) {
        dwfl_end(dwfl_);
        dwfl_ = nullptr;
      }
    }
  }

  Resolved Lookup(uintptr_t pc) {
    Resolved r;
    if (dwfl_ == nullptr || pc == 0) return r;
    // The call instruction sits just before the return address.
    Dwarf_Addr addr = static_cast<Dwarf_Addr>(pc - 1);
    Dwfl_Module* mod = dwfl_addrmodule(dwfl_, addr);
    if (mod == nullptr) return r;
    const char* name = dwfl_module_addrname(mod, addr);
    if (name == nullptr) return r;
    r.func = Demangle(name);
    // A symbol with no line data still resolves: func is set while path stays "unknown" and line
    // stays 0.
    Dwfl_Line* line = dwfl_module_getsrc(mod, addr);
    if (line != nullptr) {
      int lineno = 0;
      const char* file = dwfl_lineinfo(line, nullptr, &lineno, nullptr, nullptr, nullptr);
      if (file != nullptr) {
        r.path = file;
        r.line = lineno;
      }
    }
    return r;
  }

  std::mutex mu_;
  Dwfl_Callbacks callbacks_{};
  Dwfl* dwfl_ = nullptr;
  std::unordered_map<uintptr_t, Resolved> cache_;
};

// Takes the last path element after trailing slashes. For "a/b/", end is 2 and start is 1, giving
// the 1-character "b". "" gives "." and "///" gives "/".
std::string BaseName(const std::string& path) {
  if (path.empty()) return ".";
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  size_t start = path.rfind('/', end);
  return path.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// Drops everything through the last slash, then everything through the first dot after it:
// "x/y.Run" gives "Run".
std::string ShortFuncName(const std::string& name) {
  std::string s = name;
  size_t slash = s.rfind('/');
  if (slash != std::string::npos) s = s.substr(slash + 1);
  size_t dot = s.find('.');
  if (dot != std::string::npos) s = s.substr(dot + 1);
  return s;
}

}  // namespace

std::string StackFrame::FuncName() const { return Symbolizer::Get().Resolve(pc_).func; }
std::string StackFrame::Filepath() const { return Symbolizer::Get().Resolve(pc_).path; }
int StackFrame::Line() const { return Symbolizer::Get().Resolve(pc_).line; }

std::string StackFrame::MarshalText() const {
  Resolved r = Symbolizer::Get().Resolve(pc_);
  // Checking only the function is enough, since path and line are set only after a name resolves.
  if (r.func == "unknown") return "unknown";
  return core::Sprintf("%s %s:%d", r.func, r.path, r.line);
}

void StackFrame::WriteJSON(core::JsonWriter& w) const {
  Resolved r = Symbolizer::Get().Resolve(pc_);
  w.BeginObject();
  w.Field("func", r.func);
  w.Field("line", r.line);
  w.Field("path", r.path);
  w.EndObject();
}

std::string StackFrame::MarshalJSON() const {
  core::JsonWriter w;
  WriteJSON(w);
  return w.Take();
}

void StackFrame::Format(std::string& out, const core::FmtSpec& spec) const {
  Resolved r = Symbolizer::Get().Resolve(pc_);
  switch (spec.verb) {
    case 'd':
      core::Appendf(out, "%d", r.line);
      return;
    case 'n':
      out.append(ShortFuncName(r.func));
      return;
    case 's':
    case 'v':
      if (spec.plus) {
        out.append(r.func);
        out.append("\n\t");
        out.append(r.path);
      } else {
        out.append(BaseName(r.path));
      }
      if (spec.verb == 'v') core::Appendf(out, ":%d", r.line);
      return;
    default:
      return;
  }
}

namespace {

struct UnwindState {
  StackTrace* trace;
  int skip;
};

// Called once per frame, innermost first. A zero address, or reaching kMaxFrames stored frames,
// ends the walk. Frames still to skip are counted down and not stored.
_Unwind_Reason_Code CollectFrame(struct _Unwind_Context* ctx, void* arg) {
  auto* st = static_cast<UnwindState*>(arg);
  uintptr_t pc = _Unwind_GetIP(ctx);
  if (pc == 0) return _URC_END_OF_STACK;
  if (st->skip > 0) {
    --st->skip;
    return _URC_NO_REASON;
  }
  st->trace->emplace_back(pc);
  return static_cast<int>(st->trace->size()) >= StackTrace::kMaxFrames ? _URC_END_OF_STACK : _URC_NO_REASON;
}

}  // namespace

// A negative skip counts as 0. With skip 2 the walker discards 3 frames: Initialize, its caller
// and the caller above that.
void StackTrace::Initialize(int skip) {
  clear();
  reserve(kMaxFrames);
  // The unwinder reports Initialize itself first.
  UnwindState st{this, 1 + (skip > 0 ? skip : 0)};
  _Unwind_Backtrace(&CollectFrame, &st);
}

// Frames use the same spec, except under #v, where sharp is cleared for them. An empty trace gives
// "[]" for s and v, "{}" for #v and nothing for +v. Other verbs write nothing.
void StackTrace::Format(std::string& out, const core::FmtSpec& spec) const {
  core::FmtSpec frameSpec = spec;
  switch (spec.verb) {
    case 's':
      out.push_back('[');
      for (size_t i = 0; i < size(); ++i) {
        if (i) out.push_back(' ');
        (*this)[i].Format(out, frameSpec);
      }
      out.push_back(']');
      return;
    case 'v':
      if (spec.plus) {
        for (const auto& f : *this) {
          out.push_back('\n');
          f.Format(out, frameSpec);
        }
        return;
      }
      if (spec.sharp) {
        frameSpec.sharp = false;
        out.push_back('{');
        for (size_t i = 0; i < size(); ++i) {
          if (i) out.append(", ");
          (*this)[i].Format(out, frameSpec);
        }
        out.push_back('}');
        return;
      }
      out.push_back('[');
      for (size_t i = 0; i < size(); ++i) {
        if (i) out.push_back(' ');
        (*this)[i].Format(out, frameSpec);
      }
      out.push_back(']');
      return;
    default:
      return;
  }
}

}  // namespace tes::errors
