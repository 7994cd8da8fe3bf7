/*
 * Implements the restore command: the backup document is read from standard input or a file,
 * checked as JSON, unmarshalled into a Config, and its sections are sent to the service through a
 * logged-in management client. restoreCmdJob runs these steps in that order. It reads the
 * process-wide input path and CmdOptions, both filled in by the command-line parser and the
 * start-up step. Config::Restore then sends each non-empty section, collecting failures instead of
 * stopping at the first.
 */
#include "cmd/restore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "cmd/config/config.hpp"
#include "cmd/utils.hpp"
#include "core/json.hpp"
#include "errors/error.hpp"
#include "tesclient/client.hpp"

namespace tes::cmd {

namespace {

// Empty text, "-" and "stdin" in any letter case (e.g. "STDIN") all select standard input;
// anything else is taken as a path.
bool IsStandardInput(const std::string& source) {
  std::string lower = source;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return source.empty() || source == "-" || lower == "stdin";
}

// Reads fd to its end.
core::Err ReadAll(int fd, const std::string& name, std::string& out) {
  // Data arrives in 64 KiB chunks appended to out, so whatever out already held is kept. A read
  // cut short by a signal (EINTR) is retried, and any other failure is reported under name rather
  // than the descriptor number.
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return core::Err();
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("read", name, errno);
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

core::Err ReadFile(const std::string& path, std::string& out) {
  // O_CLOEXEC keeps the descriptor from passing into any child process.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, errno);
  // A regular file is read into a buffer of its own size, not one grown by doubling.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size) + 1);
  // The descriptor is closed whether or not the read failed, and the read's error is returned
  // afterwards.
  core::Err err = ReadAll(fd, path, out);
  ::close(fd);
  return err;
}

}  // namespace

core::Err Config::Restore(const Options& options) const {
  Verbose("Authenticating to %s as %s", options.APIHost, options.Username);
  auto made = NewManagementClient(options);
  if (!made.ok()) return made.err();
  tesclient::Client& client = *made.value();
  // A failed login ends the restore before any section is sent.
  if (core::Err err = client.Login(options.Username, options.Password)) return err;

  // Each section below is attempted even if an earlier one failed; each failure is added to all,
  // and the combined result is returned at the end.
  errors::Error all;
  if (!Proxy.empty()) {
    Verbose("Restoring the Proxy");
    all.WithCause(errors::Wrap(client.SetProxy(Proxy), "Failed to restore proxy"));
  }
  if (!Destinations.empty()) {
    Verbose("Restoring %d Notifier Destinations", Destinations.size());
    all.WithCause(errors::Wrap(client.SetNotifierDestinations(Destinations, Overwrite),
                               "Failed to restore Notifier Destinations"));
  }
  if (!Storages.empty()) {
    Verbose("Restoring the Storages");
    // Only the Storages step also logs its failure as it happens, besides adding it to the
    // combined result.
    if (core::Err err = client.SetStorages(Storages, Overwrite)) {
      Error("Failed to update Storages to Tessaro, error: %s", err);
      all.WithCause(errors::Wrap(err, "Failed to restore Storages"));
    }
  }
  if (Commander) {
    Verbose("Restoring the Default Commander");
    all.WithCause(errors::Wrap(client.SetDefaultCommander(*Commander), "Failed to restore Default Commander"));
  }
  if (!Tenants.empty()) {
    Verbose("Restoring the Tenants");
    all.WithCause(errors::Wrap(client.SetTenants(Tenants, Overwrite), "Failed to restore Tenants"));
  }
  return all.AsError();
}

void restoreCmdJob(Command&, const std::vector<std::string>&) {
  logger::LoggerPtr log = ProcessLog()->Child("command", "restore");
  Config config;
  log->Infof("Restoring Tessaro configuration from %s", input);

  std::string data;
  core::Err err;
  if (IsStandardInput(input)) {
    // input is renamed so that later messages read "standard input"; "/dev/stdin" only labels a
    // read failure on descriptor 0.
    input = "standard input";
    err = ReadAll(0, "/dev/stdin", data);
  } else {
    Verbose("Reading Backup configuration from %s", input);
    err = ReadFile(input, data);
  }
  if (err) Die(1, "Failed to read Tessaro Configuration from %s, error: %s", input, err);

  // A syntax failure is reported as the JSON reader gives it; a well-formed document is then
  // read by its own rules.
  err = core::ValidateJSON(data);
  if (!err) err = config.UnmarshalJSON(data);
  if (err) Die(1, "Failed to Unmarshal Tessaro Configuration, error: %s", err);
  // --overwrite turns the overwrite policy on; without it the document decides.
  if (CmdOptions.Overwrite) config.Overwrite = true;

  // The combined failure text is printed on its own line after the host.
  if (core::Err failed = config.Restore(CmdOptions)) {
    Die(1, "Failed to restore Tessaro Configuration to %s, \n%s", CmdOptions.APIHost, failed);
  }
}

}  // namespace tes::cmd
