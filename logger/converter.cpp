/*
 * Reshapes log records into the form a log service expects before they are written. Each converter
 * has Convert, which works on a copy of a whole Record, and ConvertView, which edits a list of
 * entry references in place and must yield the same JSON line. The two paths share the
 * whole-seconds time text and the level mappings here. GetConverterFromEnvironment hands out one
 * shared instance of each kind.
 */
#include "logger/converter.hpp"

#include <cstring>
#include <ctime>

#include "core/env.hpp"

namespace tes::logger {

namespace {

// RFC 3339 at whole seconds into buf; gives the length. UTC times of the current second
// come from a per-thread cache, since every line of a second shares them.
size_t FormatSeconds(const core::Time& t, char* buf) {
  // A time with a nonzero offset bypasses the cache and keeps its offset, as in
  // "2022-06-30T14:34:56+02:00". The text is cut at 40 bytes, so buf needs that much room.
  if (t.Offset() != 0) {
    std::string s = t.RFC3339();
    size_t n = std::min(s.size(), size_t{40});
    std::memcpy(buf, s.data(), n);
    return n;
  }
  thread_local int64_t cached_sec = INT64_MIN;
  thread_local char cached[24];
  int64_t sec = t.UnixSeconds();
  // A UTC time at whole seconds is 20 characters, as in "2022-06-30T12:34:56Z". Text of any other
  // length is written directly and not cached.
  if (sec != cached_sec) {
    std::string s = t.RFC3339();
    if (s.size() != 20) {
      std::memcpy(buf, s.data(), std::min(s.size(), size_t{40}));
      return std::min(s.size(), size_t{40});
    }
    std::memcpy(cached, s.data(), 20);
    cached_sec = sec;
  }
  std::memcpy(buf, cached, 20);
  return 20;
}

// Puts the time's text, quoted, into the scratch and points the entry at it.
void ConvertTimeEntry(detail::EntryList& view, detail::ConvertScratch& scratch) {
  // The text goes into scratch and the entry only points at it, so scratch must outlive the use of
  // the view. Clearing value and encoded leaves json as the entry's only form. Entries that do not
  // hold a time stay as they are.
  detail::EntryRef* e = view.Find("time");
  if (e == nullptr || e->value == nullptr) return;
  const core::Time* t = e->value->AsTime();
  if (t == nullptr) return;
  scratch.text[0] = '"';
  size_t n = FormatSeconds(*t, scratch.text + 1);
  scratch.text[n + 1] = '"';
  e->json = std::string_view(scratch.text, n + 2);
  e->value = nullptr;
  e->encoded = {};
}

void ConvertTime(Record& r) {
  const core::Value* v = r.Find("time");
  if (v == nullptr) return;
  if (const core::Time* t = v->AsTime()) {
    char buf[48];
    size_t n = FormatSeconds(*t, buf);
    r.Put("time", std::string(buf, n));
  }
}

constexpr std::string_view kQuotedNames[] = {"\"UNSET\"", "\"NEVER\"", "\"TRACE\"", "\"DEBUG\"", "\"INFO\"",
                                             "\"WARN\"",  "\"ERROR\"", "\"FATAL\"", "\"ALWAYS\""};

// Picks the quoted name by tens of the level value: 30 gives index 1 + 3 = 4, "INFO", and 25 gives
// "DEBUG". 0 gives "UNSET", and anything above 60, such as 255, gives "ALWAYS".
std::string_view QuotedName(Level l) {
  uint8_t v = l.value();
  if (v == 0) return kQuotedNames[0];
  if (v > 60) return kQuotedNames[8];
  return kQuotedNames[1 + v / 10];
}

std::string_view SeverityJSON(int s) {
  switch (s) {
    case 100: return "100";
    case 400: return "400";
    case 500: return "500";
    case 600: return "600";
    case 800: return "800";
    default: return "200";
  }
}

// A missing entry, or a value that is not a level, gives 200, the INFO severity.
int SeverityOfValue(const core::Value* v) {
  if (v == nullptr) return 200;
  auto l = AsLevel(*v);
  return l ? Severity(*l) : 200;
}

// Without "msg", the message is JSON null, which matches what Convert writes from a missing field.
// It must run before "msg" is removed from the view.
void MessageFromMsg(detail::EntryList& view) {
  const detail::EntryRef* msg = view.Find("msg");
  detail::EntryRef m{"message", nullptr, "null", {}};
  if (msg != nullptr) {
    m.value = msg->value;
    m.json = msg->json;
  }
  view.Put(m);
}

}  // namespace

void detail::AppendTimeSeconds(std::string& out, const core::Time& t) {
  char buf[48];
  out.append(buf, FormatSeconds(t, buf));
}

// This fallback builds a record from the view, converts it, and repoints the view at the result
// kept in scratch, so scratch must outlive the view.
void Converter::ConvertView(detail::EntryList& view, detail::ConvertScratch& scratch) const {
  scratch.owned = Convert(detail::ToRecord(view));
  detail::ViewOf(scratch.owned, view);
}

int Severity(Level level) {
  switch (level.value()) {
    case 10:
    case 20: return 100;
    case 30: return 200;
    case 40: return 400;
    case 50: return 500;
    case 60: return 600;
    case 255: return 800;
    default: return 200;
  }
}

Record BunyanConverter::Convert(const Record& record) const {
  Record r = record;
  ConvertTime(r);
  return r;
}

void BunyanConverter::ConvertView(detail::EntryList& view, detail::ConvertScratch& scratch) const {
  ConvertTimeEntry(view, scratch);
}

Record CloudWatchConverter::Convert(const Record& record) const {
  Record r = record;
  if (const core::Value* l = r.Find("level"); l == nullptr) {
    r.Put("level", "INFO");
  } else if (auto lv = AsLevel(*l)) {
    r.Put("level", std::string(lv->Name()));
  }
  r.Put("message", r.Get("msg"));
  ConvertTime(r);
  r.Remove("name");
  r.Remove("msg");
  r.Remove("v");
  return r;
}

void CloudWatchConverter::ConvertView(detail::EntryList& view, detail::ConvertScratch& scratch) const {
  detail::EntryRef* l = view.Find("level");
  if (l == nullptr) {
    view.Put(detail::EntryRef{"level", nullptr, kQuotedNames[4], {}});
  } else if (l->value != nullptr) {
    if (auto lv = AsLevel(*l->value)) {
      l->value = nullptr;
      l->json = QuotedName(*lv);
      l->encoded = {};
    }
  }
  MessageFromMsg(view);
  ConvertTimeEntry(view, scratch);
  view.Remove("name");
  view.Remove("msg");
  view.Remove("v");
}

Record StackDriverConverter::Convert(const Record& record) const {
  Record r = record;
  r.Put("severity", SeverityOfValue(r.Find("level")));
  r.Put("message", r.Get("msg"));
  ConvertTime(r);
  r.Remove("level");
  r.Remove("name");
  r.Remove("msg");
  r.Remove("v");
  return r;
}

void StackDriverConverter::ConvertView(detail::EntryList& view, detail::ConvertScratch& scratch) const {
  const detail::EntryRef* l = view.Find("level");
  // Severity is read here because "level" is removed further down.
  int severity = SeverityOfValue(l != nullptr ? l->value : nullptr);
  view.Put(detail::EntryRef{"severity", nullptr, SeverityJSON(severity), {}});
  MessageFromMsg(view);
  ConvertTimeEntry(view, scratch);
  view.Remove("level");
  view.Remove("name");
  view.Remove("msg");
  view.Remove("v");
}

// The three instances are built once and shared by every caller. Only ASCII letters are
// lowercased, so "AWS" matches "aws". Any value not listed falls through to Bunyan.
std::shared_ptr<const Converter> GetConverterFromEnvironment() {
  static const auto bunyan = std::make_shared<const BunyanConverter>();
  static const auto cloudwatch = std::make_shared<const CloudWatchConverter>();
  static const auto stackdriver = std::make_shared<const StackDriverConverter>();
  std::string v = core::GetEnvAsString("LOG_CONVERTER", "bunyan");
  for (char& c : v) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (v == "aws" || v == "cloudwatch") return cloudwatch;
  if (v == "gcp" || v == "google" || v == "stackdriver") return stackdriver;
  return bunyan;
}

}  // namespace tes::logger
