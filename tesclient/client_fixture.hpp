#pragma once
// Test fixture of the management client: a sandbox service on a free loopback port, a
// client of it, and a log stream that keeps every record the client logs.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logger/logger.hpp"
#include "tesclient/client.hpp"
#include "tools/sandbox.hpp"

namespace tes::tesclient::testing {

inline constexpr const char* kUser = "admin";
inline constexpr const char* kPassword = "pa55-w0rd";

// Keeps every record written to it.
class CaptureStream : public logger::Streamer {
 public:
  void Close() override {}
  void Flush() override {}
  bool ShouldLogSourceInfo() const override { return false; }
  bool ShouldWrite(logger::Level, std::string_view, std::string_view) const override { return true; }
  core::Err Write(const logger::Record& record) override {
    std::lock_guard lock(mu_);
    records_.push_back(record);
    return core::Err();
  }
  std::string String() const override { return "Stream to memory"; }

  std::vector<logger::Record> Records() const {
    std::lock_guard lock(mu_);
    return records_;
  }
  // The records whose message is msg.
  std::vector<logger::Record> WithMessage(std::string_view msg) const {
    std::vector<logger::Record> out;
    for (const auto& r : Records()) {
      if (r.Get("msg").String() == msg) out.push_back(r);
    }
    return out;
  }
  // Every line as one text, for looking for secrets.
  std::string All() const {
    std::string out;
    for (const auto& r : Records()) {
      auto json = r.MarshalJSON();
      out += json.ok() ? *json : std::string("<unwritable>");
      out += "\n";
    }
    return out;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    records_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<logger::Record> records_;
};

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::SandboxOptions so;
    so.user = kUser;
    so.password = kPassword;
    so.legacy = Legacy();
    sandbox = std::make_unique<tools::Sandbox>(std::move(so));
    ASSERT_FALSE(sandbox->Start());
    capture = std::make_shared<CaptureStream>();
    log = logger::CreateWithStream("test", capture);
    log->SetFilterLevel(logger::Level::TRACE);
    auto made = MakeClient();
    ASSERT_TRUE(made.ok()) << made.err().Message();
    client = made.value();
  }
  void TearDown() override {
    if (sandbox) sandbox->Stop();
  }

  virtual bool Legacy() const { return false; }

  Options ClientOptions() const {
    Options o;
    o.Address = "127.0.0.1";
    o.Port = sandbox->Port();
    o.Timeout = core::Duration::Seconds(30);
    o.Logger = log;
    return o;
  }
  core::Result<std::shared_ptr<Client>> MakeClient() const { return New(ClientOptions()); }

  void LogIn() { ASSERT_FALSE(client->Login(kUser, kPassword)); }

  // Sets the sandbox's state (a backup document) and forgets the requests so far.
  void Seed(std::string_view document) {
    ASSERT_FALSE(sandbox->Seed(document));
    sandbox->ClearRequests();
  }
  void AddRule(tools::FaultRule rule) {
    auto f = sandbox->GetFaults();
    f.rules.push_back(std::move(rule));
    sandbox->SetFaults(std::move(f));
  }
  void Refuse(std::string name) {
    auto f = sandbox->GetFaults();
    f.refuse.push_back(std::move(name));
    sandbox->SetFaults(std::move(f));
  }
  // "METHOD /path" of every request received, in order.
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    for (const auto& r : sandbox->Requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  std::unique_ptr<tools::Sandbox> sandbox;
  std::shared_ptr<CaptureStream> capture;
  logger::LoggerPtr log;
  std::shared_ptr<Client> client;
};

}  // namespace tes::tesclient::testing
