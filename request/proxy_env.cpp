#include "request/proxy_env.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tes::request {

namespace {

std::string GetEnvAny(const char* upper, const char* lower) {
  if (const char* v = std::getenv(upper); v != nullptr && *v != '\0') return v;
  if (const char* v = std::getenv(lower); v != nullptr) return v;
  return std::string();
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An IP address as 16 bytes (IPv4 in its IPv4-mapped IPv6 form).
using IP = std::array<unsigned char, 16>;

std::optional<IP> ParseIP(std::string_view text) {
  std::string s(text);
  IP ip{};
  unsigned char v4[4];
  if (inet_pton(AF_INET, s.c_str(), v4) == 1) {
    ip[10] = ip[11] = 0xff;
    std::memcpy(ip.data() + 12, v4, 4);
    return ip;
  }
  if (inet_pton(AF_INET6, s.c_str(), ip.data()) == 1) return ip;
  return std::nullopt;
}

bool IsV4(const IP& ip) {
  for (int i = 0; i < 10; ++i) {
    if (ip[i] != 0) return false;
  }
  return ip[10] == 0xff && ip[11] == 0xff;
}

bool IsLoopback(const IP& ip) {
  if (IsV4(ip)) return ip[12] == 127;
  for (int i = 0; i < 15; ++i) {
    if (ip[i] != 0) return false;
  }
  return ip[15] == 1;
}

// Splits "host:port" / "[v6]:port" / "host"; ok is false for a malformed text.
bool SplitHostPort(std::string_view addr, std::string& host, std::string& port) {
  if (!addr.empty() && addr.front() == '[') {
    auto close = addr.find(']');
    if (close == std::string_view::npos) return false;
    host.assign(addr.substr(1, close - 1));
    std::string_view rest = addr.substr(close + 1);
    if (rest.empty()) {
      port.clear();
      return true;
    }
    if (rest.front() != ':') return false;
    port.assign(rest.substr(1));
    return true;
  }
  auto colon = addr.rfind(':');
  if (colon == std::string_view::npos || addr.find(':') != colon) {
    host.assign(addr);  // no port, or a bare IPv6 address
    port.clear();
    return true;
  }
  host.assign(addr.substr(0, colon));
  port.assign(addr.substr(colon + 1));
  return true;
}

bool InCIDR(const IP& ip, const IP& net, int bits) {
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    unsigned char mask = bits >= 8 ? 0xff : static_cast<unsigned char>(0xff << (8 - bits));
    if ((ip[i] & mask) != (net[i] & mask)) return false;
  }
  return true;
}

bool UseProxy(const std::string& host, const std::string& port, const std::string& noProxy) {
  if (host.empty()) return true;
  std::string h = Lower(host);
  if (h == "localhost") return false;
  std::optional<IP> ip = ParseIP(h);
  if (ip && IsLoopback(*ip)) return false;

  std::string_view rest = noProxy;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string entry = Lower(Trim(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") return false;
    if (auto slash = entry.find('/'); slash != std::string::npos) {
      std::optional<IP> net = ParseIP(entry.substr(0, slash));
      int bits = std::atoi(entry.c_str() + slash + 1);
      if (net && ip) {
        if (IsV4(*net)) bits += 96;
        if (InCIDR(*ip, *net, bits)) return false;
      }
      continue;
    }
    std::string phost, pport;
    if (!SplitHostPort(entry, phost, pport)) continue;
    if (std::optional<IP> pip = ParseIP(phost)) {
      if (ip && *ip == *pip && (pport.empty() || pport == port)) return false;
      continue;
    }
    if (phost.rfind("*.", 0) == 0) phost = phost.substr(1);
    bool matchHost = false;
    if (phost.empty()) continue;
    if (phost[0] != '.') {
      matchHost = true;
      phost = "." + phost;
    }
    bool suffix = h.size() >= phost.size() && h.compare(h.size() - phost.size(), phost.size(), phost) == 0;
    if (suffix || (matchHost && h == phost.substr(1))) {
      if (pport.empty() || pport == port) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> EnvironmentProxy(std::string_view scheme, std::string_view hostport) {
  std::string proxy;
  if (scheme == "https") {
    proxy = GetEnvAny("HTTPS_PROXY", "https_proxy");
  } else if (scheme == "http") {
    proxy = GetEnvAny("HTTP_PROXY", "http_proxy");
  }
  if (proxy.empty()) return std::nullopt;
  std::string host, port;
  if (!SplitHostPort(hostport, host, port)) return std::nullopt;
  if (port.empty()) port = scheme == "https" ? "443" : "80";
  if (!UseProxy(host, port, GetEnvAny("NO_PROXY", "no_proxy"))) return std::nullopt;
  if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
  return proxy;
}

}  // namespace tes::request
