/*
 * Implements HttpHeaders as a linear scan over its ordered list of name/value pairs, where every
 * lookup and removal matches names through an ASCII-only case fold.
 */
#include "core/http_server.hpp"

namespace tes::core {

namespace {
// Folds only A-Z, so other bytes must match exactly; texts of unequal length fail before any byte
// is compared.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

std::string HttpHeaders::Get(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (SameName(k, name)) return v;
  }
  return "";
}

std::vector<std::string> HttpHeaders::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : fields_) {
    if (SameName(k, name)) out.push_back(v);
  }
  return out;
}

bool HttpHeaders::Has(std::string_view name) const {
  for (const auto& f : fields_) {
    if (SameName(f.first, name)) return true;
  }
  return false;
}

// Removing first and then appending moves the name to the end of the order and keeps the spelling
// given here.
void HttpHeaders::Set(std::string_view name, std::string value) {
  Del(name);
  fields_.emplace_back(std::string(name), std::move(value));
}

void HttpHeaders::Add(std::string_view name, std::string value) { fields_.emplace_back(std::string(name), std::move(value)); }

void HttpHeaders::Del(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return SameName(f.first, name); });
}

}  // namespace tes::core
