// tes-cli end to end against a bare libcurl loop, on the same service and the same requests:
//   BM_TesCli_RestoreBackup: `tes-cli restore` of a document with 10,000 tenants and 1,000
//     storages into an emptied tes-sandbox, then `tes-cli backup` of it, both as child
//     processes. Counters: the document size, each run's peak resident memory, and the
//     memory goal (3 times the document plus 10 MB).
//   BM_Curl_RestoreBackup: the requests tes-cli sent, as the sandbox recorded them, replayed
//     by a plain libcurl loop (a new connection each) into the same emptied sandbox; only
//     the login's password and the bearer token it answers are put back in.
// The two are run in alternation, one round each at a time (TES_BENCH_ROUNDS, default 3).
// Goal: tes-cli takes at most 1.25 times the loop's time (the counter time_vs_curl).
// TES_BENCH_TENANTS and TES_BENCH_STORAGES change the document's size.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/sample_document.hpp"
#include "cmd/e2e_support.hpp"
#include "core/json.hpp"

using namespace tes;

namespace {

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "bench-secret";

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

// The build folder: this program lives in <build>/bench.
std::string BuildDir() {
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string();
}

struct ChildRun {
  int status = -1;
  double peakMB = 0;
  std::string err;
};

// Runs a program with the environment env, standard output into outPath, and reports its
// exit status and peak resident memory.
ChildRun RunDirect(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                  const std::string& outPath, const std::string& errPath) {
  testing::ExecArgs exec(argv, env);
  int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    exec.Run();
  }
  ::close(in);
  ::close(out);
  ::close(err);
  int st = 0;
  rusage ru{};
  ::wait4(pid, &st, 0, &ru);
  ChildRun r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.peakMB = static_cast<double>(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
  r.err = testing::ReadFile(errPath);
  return r;
}

// Children are started by a launcher forked at the very start, while this program is still
// small: the kernel keeps a process's peak resident size across exec, so a child forked from
// the grown benchmark would report the benchmark's peak instead of its own.
class Launcher {
 public:
  void Start() {
    int req[2], ans[2];
    if (::pipe2(req, O_CLOEXEC) != 0 || ::pipe2(ans, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      ::close(req[1]);
      ::close(ans[0]);
      Serve(req[0], ans[1]);
      ::_exit(0);
    }
    ::close(req[0]);
    ::close(ans[1]);
    to_ = req[1];
    from_ = ans[0];
    pid_ = pid;
  }

  ~Launcher() {
    if (pid_ <= 0) return;
    ::close(to_);
    ::close(from_);
    ::waitpid(pid_, nullptr, 0);
  }

  ChildRun Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& outPath, const std::string& errPath) {
    std::vector<std::string> msg{std::to_string(argv.size())};
    msg.insert(msg.end(), argv.begin(), argv.end());
    msg.push_back(std::to_string(env.size()));
    for (const auto& [k, v] : env) msg.insert(msg.end(), {k, v});
    msg.insert(msg.end(), {outPath, errPath});
    if (pid_ <= 0 || !Write(to_, msg)) return RunDirect(argv, env, outPath, errPath);
    std::vector<std::string> answer;
    if (!Read(from_, answer) || answer.size() != 2) throw std::runtime_error("the launcher failed");
    ChildRun r;
    r.status = std::stoi(answer[0]);
    r.peakMB = std::stod(answer[1]);
    r.err = testing::ReadFile(errPath);
    return r;
  }

 private:
  static void Serve(int in, int out) {
    std::vector<std::string> msg;
    while (Read(in, msg)) {
      size_t i = 0;
      auto next = [&] { return i < msg.size() ? msg[i++] : std::string(); };
      std::vector<std::string> argv(std::stoul(next()));
      for (auto& a : argv) a = next();
      std::map<std::string, std::string> env;
      for (size_t n = std::stoul(next()); n > 0; --n) {
        std::string k = next();
        env[k] = next();
      }
      std::string outPath = next(), errPath = next();
      ChildRun r = RunDirect(argv, env, outPath, errPath);
      Write(out, {std::to_string(r.status), std::to_string(r.peakMB)});
    }
  }

  // Messages are counted lists of length-prefixed texts.
  static bool Write(int fd, const std::vector<std::string>& parts) {
    std::string buf;
    auto put = [&](uint64_t n) { buf.append(reinterpret_cast<const char*>(&n), sizeof n); };
    put(parts.size());
    for (const auto& p : parts) {
      put(p.size());
      buf += p;
    }
    size_t off = 0;
    while (off < buf.size()) {
      ssize_t n = ::write(fd, buf.data() + off, buf.size() - off);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }
  static bool ReadN(int fd, char* to, size_t size) {
    size_t off = 0;
    while (off < size) {
      ssize_t n = ::read(fd, to + off, size - off);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }
  static bool Read(int fd, std::vector<std::string>& parts) {
    uint64_t count = 0;
    if (!ReadN(fd, reinterpret_cast<char*>(&count), sizeof count)) return false;
    parts.assign(count, std::string());
    for (auto& p : parts) {
      uint64_t size = 0;
      if (!ReadN(fd, reinterpret_cast<char*>(&size), sizeof size)) return false;
      p.resize(size);
      if (!ReadN(fd, p.data(), size)) return false;
    }
    return true;
  }

  int to_ = -1, from_ = -1;
  pid_t pid_ = -1;
};

Launcher& Launch() {
  static Launcher l;
  return l;
}

size_t Collect(char* data, size_t size, size_t n, void* to) {
  static_cast<std::string*>(to)->append(data, size * n);
  return size * n;
}

struct Answer {
  long status = 0;
  std::string body;
};

// One request with a new easy handle, hence a new connection.
Answer CurlSend(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
                const std::string& body) {
  Answer a;
  CURL* e = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  // tes-cli asks for "gzip, deflate" and decodes what it gets; so does the loop.
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  if (!body.empty() || method == "POST" || method == "PUT") {
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &a.body);
  if (curl_easy_perform(e) == CURLE_OK) curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &a.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(e);
  return a;
}

struct Recorded {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// A tes-sandbox on a free loopback port and the document, shared by both benchmarks.
class Bench {
 public:
  Bench() {
    build_ = BuildDir();
    docPath_ = dir_ / "backup.json";
    cmd::Config doc = bench::MakeDocument(0, EnvInt("TES_BENCH_STORAGES", 1000), EnvInt("TES_BENCH_TENANTS", 10000));
    std::string text = *doc.MarshalJSON();
    docBytes_ = text.size();
    std::ofstream(docPath_, std::ios::binary) << text;
    sandbox_ = std::make_unique<testing::Background>(
        std::vector<std::string>{build_ + "/tools/tes-sandbox", "--port", "0", "--user", kUser},
        std::map<std::string, std::string>{{"TES_SANDBOX_PASSWORD", kPassword}});
    port_ = sandbox_->FirstLine();
    if (port_.empty()) throw std::runtime_error("tes-sandbox did not start");
    base_ = "http://127.0.0.1:" + port_;
  }

  double DocMB() const { return static_cast<double>(docBytes_) / 1e6; }

  // Empties the service and forgets the requests it received.
  void Reset() {
    if (CurlSend("PUT", base_ + "/_sandbox/state", {"Content-Type: application/json"}, "{}").status != 204 ||
        CurlSend("DELETE", base_ + "/_sandbox/requests", {}, "").status / 100 != 2) {
      throw std::runtime_error("tes-sandbox refused a reset");
    }
  }

  ChildRun TesCli(const std::string& job) {
    std::vector<std::string> argv{build_ + "/tes-cli", job, "--host", "127.0.0.1", "--port", port_, "--user", kUser};
    if (job == "restore") argv.insert(argv.end(), {"--input", docPath_});
    if (job == "backup") argv.insert(argv.end(), {"--output", dir_ / "out.json"});
    return Launch().Run(argv, {{"HOME", dir_.path()}, {"TS_PASSWORD", kPassword}, {"PATH", "/usr/bin:/bin"}},
                    dir_ / (job + ".out"), dir_ / (job + ".err"));
  }

  // What tes-cli sent for one restore and one backup, recorded by the sandbox.
  const std::vector<Recorded>& Requests() {
    if (!requests_.empty()) return requests_;
    Reset();
    if (TesCli("restore").status != 0 || TesCli("backup").status != 0) throw std::runtime_error("tes-cli failed");
    Answer a = CurlSend("GET", base_ + "/_sandbox/requests", {}, "");
    core::JsonDoc doc;
    if (a.status != 200 || doc.Parse(std::move(a.body)) || !doc.Root().IsArray()) {
      throw std::runtime_error("tes-sandbox gave no request list");
    }
    doc.Root().ForEachElement([&](core::JsonValue r) {
      Recorded rec;
      rec.method = r.Find("method")->Str();
      rec.path = r.Find("path")->Str();
      rec.body = r.Find("body")->Str();
      r.Find("headers")->ForEachMember([&](core::JsonValue key, core::JsonValue value) {
        std::string name = key.Str();
        // libcurl writes these itself; the token is the one of the replay's own login.
        if (name == "Host" || name == "Content-Length" || name == "Authorization" || name == "Accept-Encoding") {
          return;
        }
        rec.headers.emplace_back(name, value.Str());
      });
      requests_.push_back(std::move(rec));
    });
    return requests_;
  }

  // Sends the recorded requests in order; false when one is not answered with 2xx.
  bool Replay() {
    std::string token;
    for (const auto& r : Requests()) {
      std::vector<std::string> headers;
      for (const auto& [k, v] : r.headers) headers.push_back(k + ": " + v);
      bool login = r.path.find("auth/login") != std::string::npos;
      std::string body = r.body;
      if (login) {
        body = "{\"user\":\"" + std::string(kUser) + "\",\"password\":\"" + kPassword + "\"}";
      } else {
        headers.push_back("Authorization: Bearer " + token);
      }
      Answer a = CurlSend(r.method, base_ + r.path, headers, body);
      // The backup asks for a default commander that may be absent; 404 is an answer too.
      if (a.status / 100 != 2 && a.status != 404) {
        failure_ = r.method + " " + r.path + ": " + std::to_string(a.status) + " " + a.body;
        return false;
      }
      if (login) {
        core::JsonDoc doc;
        if (doc.Parse(a.body) || !doc.Root().Find("token")) {
          failure_ = "login answer without a token: " + a.body;
          return false;
        }
        token = doc.Root().Find("token")->Str();
      }
    }
    return true;
  }

 private:
  testing::TempDir dir_;
  std::string build_, docPath_, port_, base_;
  size_t docBytes_ = 0;
  std::unique_ptr<testing::Background> sandbox_;
  std::vector<Recorded> requests_;

 public:
  std::string failure_;
};

Bench& Shared() {
  static Bench b;
  return b;
}

// The two ways are measured in alternation, round after round, so that whatever the
// machine does meanwhile (other load, sockets still closing) weighs on both alike.
struct Rounds {
  std::vector<double> cli, curl;  // seconds per round
  double restorePeak = 0, backupPeak = 0;
  std::string failure;
};

const Rounds& Measured() {
  static const Rounds r = [] {
    Rounds out;
    Bench& b = Shared();
    b.Requests();
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < EnvInt("TES_BENCH_ROUNDS", 3) && out.failure.empty(); ++i) {
      b.Reset();
      auto t0 = Clock::now();
      ChildRun restore = b.TesCli("restore");
      ChildRun backup = b.TesCli("backup");
      auto t1 = Clock::now();
      if (restore.status != 0 || backup.status != 0) {
        out.failure = "tes-cli failed: " + restore.err + backup.err;
        break;
      }
      out.cli.push_back(std::chrono::duration<double>(t1 - t0).count());
      out.restorePeak = std::max(out.restorePeak, restore.peakMB);
      out.backupPeak = std::max(out.backupPeak, backup.peakMB);
      b.Reset();
      t0 = Clock::now();
      bool ok = b.Replay();
      t1 = Clock::now();
      if (!ok) {
        out.failure = "a replayed request failed: " + b.failure_;
        break;
      }
      out.curl.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
    return out;
  }();
  return r;
}

void Report(benchmark::State& state, const std::vector<double>& times) {
  const Rounds& r = Measured();
  if (!r.failure.empty()) {
    state.SkipWithError(r.failure.c_str());
    for (auto _ : state) {
    }
    return;
  }
  size_t i = 0;
  for (auto _ : state) state.SetIterationTime(times[i++ % times.size()]);
  state.counters["requests"] = static_cast<double>(Shared().Requests().size());
}

void BM_TesCli_RestoreBackup(benchmark::State& state) {
  const Rounds& r = Measured();
  Report(state, r.cli);
  double cli = 0, curl = 0;
  for (double t : r.cli) cli += t;
  for (double t : r.curl) curl += t;
  state.counters["doc_MB"] = Shared().DocMB();
  state.counters["restore_peak_MB"] = r.restorePeak;
  state.counters["backup_peak_MB"] = r.backupPeak;
  state.counters["goal_peak_MB"] = 3 * Shared().DocMB() + 10;
  if (curl > 0) state.counters["time_vs_curl"] = cli / curl;
}

void BM_Curl_RestoreBackup(benchmark::State& state) { Report(state, Measured().curl); }

const int64_t kRounds = EnvInt("TES_BENCH_ROUNDS", 3);
BENCHMARK(BM_TesCli_RestoreBackup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRounds);
BENCHMARK(BM_Curl_RestoreBackup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRounds);

}  // namespace

int main(int argc, char** argv) {
  Launch().Start();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
