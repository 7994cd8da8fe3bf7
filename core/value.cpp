#include "core/value.hpp"

#include <algorithm>

#include "core/json.hpp"

namespace tes::core {

namespace {
const std::string kEmptyString;
}

// Values fill every list, mapping and log record: keep them small.
static_assert(sizeof(core::Time) <= 32, "Time grew: every Value grows with it");
static_assert(sizeof(Value) <= 40, "Value grew");

bool Value::IsNil() const {
  switch (kind()) {
    case Kind::Nil:
      return true;
    case Kind::Error:
      return !std::get<Err>(v_);
    case Kind::Object:
      return std::get<std::shared_ptr<const core::Object>>(v_) == nullptr;
    default:
      return false;
  }
}

bool Value::AsBool() const { return kind() == Kind::Bool && std::get<bool>(v_); }

int64_t Value::AsInt() const {
  switch (kind()) {
    case Kind::Int: return std::get<int64_t>(v_);
    case Kind::Uint: return static_cast<int64_t>(std::get<uint64_t>(v_));
    case Kind::Double: return static_cast<int64_t>(std::get<double>(v_));
    default: return 0;
  }
}

double Value::AsDouble() const {
  switch (kind()) {
    case Kind::Int: return static_cast<double>(std::get<int64_t>(v_));
    case Kind::Uint: return static_cast<double>(std::get<uint64_t>(v_));
    case Kind::Double: return std::get<double>(v_);
    default: return 0;
  }
}

const std::string& Value::AsString() const { return kind() == Kind::String ? std::get<std::string>(v_) : kEmptyString; }
core::Duration Value::AsDuration() const { return kind() == Kind::Duration ? std::get<core::Duration>(v_) : core::Duration(); }
const core::Time* Value::AsTime() const { return std::get_if<core::Time>(&v_); }
Err Value::AsErr() const { return kind() == Kind::Error ? std::get<Err>(v_) : Err(); }
const ValueList* Value::AsList() const {
  auto p = std::get_if<std::shared_ptr<const ValueList>>(&v_);
  return p ? p->get() : nullptr;
}
const ValueMap* Value::AsMap() const {
  auto p = std::get_if<std::shared_ptr<const ValueMap>>(&v_);
  return p ? p->get() : nullptr;
}
const RawJSON* Value::AsRaw() const { return std::get_if<RawJSON>(&v_); }
const core::Object* Value::AsObject() const {
  auto p = std::get_if<std::shared_ptr<const core::Object>>(&v_);
  return p ? p->get() : nullptr;
}
const std::shared_ptr<const core::Object>* Value::AsObjectPtr() const {
  return std::get_if<std::shared_ptr<const core::Object>>(&v_);
}

const Value* Value::Find(std::string_view key) const {
  const ValueMap* m = AsMap();
  if (!m) return nullptr;
  for (const auto& [k, v] : *m) {
    if (k == key) return &v;
  }
  return nullptr;
}

const char* Value::TypeName() const {
  switch (kind()) {
    case Kind::Nil: return "<nil>";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int64";
    case Kind::Uint: return "uint64";
    case Kind::Double: return "float64";
    case Kind::String: return "string";
    case Kind::Duration: return "core.Duration";
    case Kind::Time: return "core.Time";
    case Kind::Error: return "error";
    case Kind::List: return "[]interface {}";
    case Kind::Map: return "map[string]interface {}";
    case Kind::Raw: return "json.RawMessage";
    case Kind::Object: {
      const auto* o = AsObject();
      return o ? o->TypeName() : "<nil>";
    }
  }
  return "?";
}

void Value::Format(std::string& out, const FmtSpec& spec) const {
  switch (kind()) {
    case Kind::Nil:
      if (spec.verb == 'v' || spec.verb == 's') {
        AppendPadded(out, "<nil>", spec);
      } else {
        out.append("%!");
        out.push_back(spec.verb);
        out.append("(<nil>)");
      }
      return;
    case Kind::Bool:
      FormatOne(out, MakeFmtArg(std::get<bool>(v_)), spec);
      return;
    case Kind::Int:
      FormatOne(out, MakeFmtArg(std::get<int64_t>(v_)), spec);
      return;
    case Kind::Uint:
      FormatOne(out, MakeFmtArg(std::get<uint64_t>(v_)), spec);
      return;
    case Kind::Double:
      FormatOne(out, MakeFmtArg(std::get<double>(v_)), spec);
      return;
    case Kind::String:
      if (spec.verb == 's' || spec.verb == 'v' || spec.verb == 'q' || spec.verb == 'x' || spec.verb == 'X') {
        FormatString(out, std::get<std::string>(v_), spec);
      } else {
        FormatOne(out, MakeFmtArg(std::get<std::string>(v_)), spec);
      }
      return;
    case Kind::Duration: {
      auto d = std::get<core::Duration>(v_);
      if (spec.verb == 'd') {
        FormatOne(out, MakeFmtArg(d.ns), spec);
      } else {
        FormatString(out, d.String(), spec);
      }
      return;
    }
    case Kind::Time:
      FormatString(out, std::get<core::Time>(v_).String(), spec);
      return;
    case Kind::Error:
      std::get<Err>(v_).Format(out, spec);
      return;
    case Kind::List: {
      const auto& l = *std::get<std::shared_ptr<const ValueList>>(v_);
      if (spec.sharp && spec.verb == 'v') out.append("[]interface {}");
      out.push_back(spec.sharp && spec.verb == 'v' ? '{' : '[');
      for (size_t i = 0; i < l.size(); ++i) {
        if (i) out.append(spec.sharp && spec.verb == 'v' ? ", " : " ");
        l[i].Format(out, spec);
      }
      out.push_back(spec.sharp && spec.verb == 'v' ? '}' : ']');
      return;
    }
    case Kind::Map: {
      const auto& m = *std::get<std::shared_ptr<const ValueMap>>(v_);
      std::vector<const std::pair<std::string, Value>*> sorted;
      for (const auto& e : m) sorted.push_back(&e);
      std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
      bool debug = spec.sharp && spec.verb == 'v';
      out.append(debug ? "map[string]interface {}{" : "map[");
      for (size_t i = 0; i < sorted.size(); ++i) {
        if (i) out.append(debug ? ", " : " ");
        if (debug) {
          AppendQuoted(out, sorted[i]->first);
        } else {
          out.append(sorted[i]->first);
        }
        out.push_back(':');
        sorted[i]->second.Format(out, spec);
      }
      out.push_back(debug ? '}' : ']');
      return;
    }
    case Kind::Raw:
      FormatString(out, std::get<RawJSON>(v_).text, spec);
      return;
    case Kind::Object: {
      const auto* o = AsObject();
      if (o) {
        o->Format(out, spec);
      } else {
        AppendPadded(out, "<nil>", spec);
      }
      return;
    }
  }
}

std::string Value::String() const {
  std::string out;
  Format(out, FmtSpec{});
  return out;
}

void Value::WriteJSON(JsonWriter& w) const {
  switch (kind()) {
    case Kind::Nil:
      w.Null();
      return;
    case Kind::Bool:
      w.Bool(std::get<bool>(v_));
      return;
    case Kind::Int:
      w.Int(std::get<int64_t>(v_));
      return;
    case Kind::Uint:
      w.Uint(std::get<uint64_t>(v_));
      return;
    case Kind::Double:
      w.Double(std::get<double>(v_));
      return;
    case Kind::String:
      w.String(std::get<std::string>(v_));
      return;
    case Kind::Duration:
      std::get<core::Duration>(v_).WriteJSON(w);
      return;
    case Kind::Time:
      w.String(std::get<core::Time>(v_).RFC3339Nano());
      return;
    case Kind::Error: {
      const Err& e = std::get<Err>(v_);
      if (e) {
        e->WriteJSON(w);
      } else {
        w.Null();
      }
      return;
    }
    case Kind::List: {
      const auto& l = *std::get<std::shared_ptr<const ValueList>>(v_);
      w.BeginArray();
      const size_t n = l.size();
      for (size_t i = 0; i < n; ++i) {
        if (i + 2 < n) l[i + 2].Prefetch();
        l[i].WriteJSON(w);
      }
      w.EndArray();
      return;
    }
    case Kind::Map: {
      const auto& m = *std::get<std::shared_ptr<const ValueMap>>(v_);
      using Entry = const std::pair<std::string, Value>*;
      // Keys in ascending byte order. Small mappings (nearly all) sort on the stack.
      constexpr size_t kSmall = 32;
      Entry small[kSmall];
      std::vector<Entry> large;
      Entry* sorted = small;
      if (m.size() > kSmall) {
        large.resize(m.size());
        sorted = large.data();
      }
      const size_t n = m.size();
      for (size_t i = 0; i < n; ++i) sorted[i] = &m[i];
      auto less = [](Entry a, Entry b) {
        // Most keys differ in their first byte: compare it before the whole text.
        if (!a->first.empty() && !b->first.empty() && a->first[0] != b->first[0]) {
          return static_cast<unsigned char>(a->first[0]) < static_cast<unsigned char>(b->first[0]);
        }
        return a->first < b->first;
      };
      if (n <= kSmall) {
        // Insertion sort: stable, and no temporary buffer as stable_sort would take.
        for (size_t i = 1; i < n; ++i) {
          Entry e = sorted[i];
          size_t j = i;
          for (; j > 0 && less(e, sorted[j - 1]); --j) sorted[j] = sorted[j - 1];
          sorted[j] = e;
        }
      } else {
        std::stable_sort(sorted, sorted + n, less);
      }
      w.BeginObject();
      for (size_t i = 0; i < n; ++i) {
        if (i + 2 < n) sorted[i + 2]->second.Prefetch();
        w.Key(sorted[i]->first);
        sorted[i]->second.WriteJSON(w);
      }
      w.EndObject();
      return;
    }
    case Kind::Raw:
      w.Raw(std::get<RawJSON>(v_).text);
      return;
    case Kind::Object: {
      const auto* o = AsObject();
      if (o) {
        o->WriteJSON(w);
      } else {
        w.Null();
      }
      return;
    }
  }
}

void Value::Prefetch() const {
  // The data a value points to lives elsewhere on the heap; asking for it a little ahead
  // keeps walks over large documents from waiting on memory.
  switch (kind()) {
    case Kind::String: {
      const std::string& s = std::get<std::string>(v_);
      __builtin_prefetch(s.data());
      return;
    }
    case Kind::List:
      __builtin_prefetch(std::get<std::shared_ptr<const ValueList>>(v_).get());
      return;
    case Kind::Map:
      __builtin_prefetch(std::get<std::shared_ptr<const ValueMap>>(v_).get());
      return;
    default:
      return;
  }
}

std::string Value::ToJSON() const {
  JsonWriter w;
  WriteJSON(w);
  return w.Take();
}

Value Value::FromJSON(const JsonValue& v) {
  switch (v.type()) {
    case JsonType::Null:
      return Value();
    case JsonType::False:
      return Value(false);
    case JsonType::True:
      return Value(true);
    case JsonType::Number: {
      double d = 0;
      (void)Decode(v, d);
      return Value(d);
    }
    case JsonType::String:
      return Value(v.Str());
    case JsonType::Array: {
      ValueList l;
      l.reserve(v.Size());
      v.ForEachElement([&](JsonValue e) { l.push_back(FromJSON(e)); });
      return Value(std::move(l));
    }
    case JsonType::Object: {
      ValueMap m;
      m.reserve(v.Size());
      v.ForEachMember([&](JsonValue k, JsonValue e) {
        std::string key = k.Str();
        for (auto& existing : m) {
          if (existing.first == key) {
            existing.second = FromJSON(e);
            return;
          }
        }
        m.emplace_back(std::move(key), FromJSON(e));
      });
      return Value(std::move(m));
    }
  }
  return Value();
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::List: {
      const auto* x = a.AsList();
      const auto* y = b.AsList();
      return *x == *y;
    }
    case Value::Kind::Map: {
      const auto* x = a.AsMap();
      const auto* y = b.AsMap();
      if (x->size() != y->size()) return false;
      for (const auto& [k, v] : *x) {
        const Value* o = b.Find(k);
        if (!o || !(*o == v)) return false;
      }
      return true;
    }
    default:
      return a.v_ == b.v_;
  }
}

}  // namespace tes::core
