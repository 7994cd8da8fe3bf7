#pragma once
// The proxy that the environment names for a request: HTTPS_PROXY for https URLs,
// HTTP_PROXY for http URLs (each also in lower case), unless NO_PROXY excludes the host.
// Requests to localhost and to loopback addresses never go through these proxies.
//
// NO_PROXY is a comma-separated list of "*" (no proxy at all), IP addresses, CIDR ranges
// and domain names, each optionally with a port; "example.org" matches the domain and its
// subdomains, ".example.org" (or "*.example.org") the subdomains only.
#include <optional>
#include <string>
#include <string_view>

namespace tes::request {

// The proxy URL text for a request to scheme://host (host with an optional port), or none.
// A proxy value without a scheme is taken as http://value.
std::optional<std::string> EnvironmentProxy(std::string_view scheme, std::string_view host);

}  // namespace tes::request
