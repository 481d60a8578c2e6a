#include "zuvo/core/day_file.h"

#include <array>
#include <charconv>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

namespace zuvo::core {
namespace {

using nlohmann::json;

constexpr std::array<std::pair<NudgeId, std::string_view>, 5> kNudgeNames{{
    {NudgeId::furrow, "furrow"},
    {NudgeId::lowBlink, "lowBlink"},
    {NudgeId::tooClose, "tooClose"},
    {NudgeId::posture, "posture"},
    {NudgeId::noSmile, "noSmile"},
}};

constexpr std::array<std::pair<RoutineId, std::string_view>, 6> kRoutineNames{{
    {RoutineId::face, "face"},
    {RoutineId::eyes, "eyes"},
    {RoutineId::neck, "neck"},
    {RoutineId::voice, "voice"},
    {RoutineId::posture, "posture"},
    {RoutineId::circle, "circle"},
}};

template <typename Enum, std::size_t N>
std::string_view name_of(const std::array<std::pair<Enum, std::string_view>, N>& table, Enum value) {
  for (const auto& [e, name] : table) {
    if (e == value) return name;
  }
  return {};
}

template <typename Integer>
void append_int(std::string& out, Integer value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  out.append(digits, end);
}

void append_bucket(std::string& out, const Bucket& b) {
  out += "{\"t\":";
  append_int(out, b.t);
  out += ",\"stepMs\":";
  append_int(out, b.stepMs);
  out += ",\"present\":";
  append_int(out, b.present);
  out += ",\"smile\":";
  append_int(out, b.smile);
  out += ",\"furrow\":";
  append_int(out, b.furrow);
  out += ",\"close\":";
  append_int(out, b.close);
  out += ",\"blinks\":";
  append_int(out, b.blinks);
  out += ",\"posture\":";
  append_int(out, b.posture);
  out += ",\"postureOff\":";
  append_int(out, b.postureOff);
  out += '}';
}

// Builds the document and notes every object in which a member name came twice (the
// later value replaces the earlier one, as in nlohmann's own parser). Whether that is
// an error depends on where the object stands: the records of the file refuse it, the
// "minutes" map lets the later bucket win, and skipped values are never looked at.
class DocumentBuilder final : public nlohmann::json_sax<json> {
 public:
  json root;
  std::string error;

  bool null() override { return put(nullptr); }
  bool boolean(bool value) override { return put(value); }
  bool number_integer(number_integer_t value) override { return put(value); }
  bool number_unsigned(number_unsigned_t value) override { return put(value); }
  bool number_float(number_float_t value, const string_t&) override { return put(value); }
  bool string(string_t& value) override { return put(std::move(value)); }
  bool binary(binary_t&) override {
    error = "binary value";
    return false;
  }
  bool start_object(std::size_t) override {
    stack_.push_back(place(json::object()));
    return true;
  }
  bool key(string_t& name) override {
    repeated_key_ = stack_.back()->contains(name);
    if (repeated_key_) repeated_.insert(&stack_.back()->get_ref<const json::object_t&>());
    key_ = std::move(name);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    stack_.push_back(place(json::array()));
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

  // True when a member name came twice in `object` (an object of this document).
  bool has_repeated_key(const json& object) const {
    return repeated_.contains(&object.get_ref<const json::object_t&>());
  }

  // The values of `object` that a repeated member name replaced, earliest first.
  std::vector<const json*> replaced_values(const json& object) const {
    std::vector<const json*> out;
    const auto* members = &object.get_ref<const json::object_t&>();
    for (const auto& [parent, value] : replaced_) {
      if (parent == members) out.push_back(&value);
    }
    return out;
  }

 private:
  // Containers are only appended to after every child container has closed, so the
  // pointers on the stack stay valid.
  json* place(json value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    json* parent = stack_.back();
    if (parent->is_array()) {
      parent->push_back(std::move(value));
      return &parent->back();
    }
    json& slot = (*parent)[key_];
    // A replaced value is kept: it is still part of the file and must obey its rules,
    // and no later object can then reuse the address of one noted in repeated_.
    if (repeated_key_) replaced_.emplace_back(&parent->get_ref<const json::object_t&>(), std::move(slot));
    slot = std::move(value);
    return &slot;
  }
  bool put(json value) {
    place(std::move(value));
    return true;
  }

  std::vector<json*> stack_;
  std::string key_;
  bool repeated_key_ = false;
  std::unordered_set<const json::object_t*> repeated_;
  std::vector<std::pair<const json::object_t*, json>> replaced_;
};

struct Failure {
  std::string cause;
};

void refuse_repeated_key(const DocumentBuilder& doc, const json& object, const char* what) {
  if (doc.has_repeated_key(object)) throw Failure{std::string("a key is repeated in ") + what};
}

std::int64_t read_i64(const json& v, const char* what) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
  } else if (v.is_number_integer()) {
    return v.get<std::int64_t>();
  }
  throw Failure{std::string(what) + " is not a 64-bit integer"};
}

std::uint32_t read_u32(const json& v, const char* what) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(u);
  }
  throw Failure{std::string(what) + " is not a count"};
}

const json& required(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) throw Failure{std::string("\"") + name + "\" is missing"};
  return *it;
}

template <typename Enum, std::size_t N>
Enum read_name(const DocumentBuilder& doc, const json& v, const std::array<std::pair<Enum, std::string_view>, N>& table,
               const char* what) {
  std::string_view name;
  if (v.is_string()) {
    name = v.get_ref<const std::string&>();
  } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null() && !doc.has_repeated_key(v)) {
    name = v.begin().key();
  } else {
    throw Failure{std::string(what) + " is not a name"};
  }
  for (const auto& [e, known] : table) {
    if (known == name) return e;
  }
  throw Failure{std::string(what) + " \"" + std::string(name) + "\" is unknown"};
}

Bucket read_bucket(const DocumentBuilder& doc, const json& v) {
  Bucket b;
  if (v.is_object()) {
    refuse_repeated_key(doc, v, "a bucket");
    b.t = read_i64(required(v, "t"), "t");
    b.stepMs = read_i64(required(v, "stepMs"), "stepMs");
    b.present = read_u32(required(v, "present"), "present");
    b.smile = read_u32(required(v, "smile"), "smile");
    b.furrow = read_u32(required(v, "furrow"), "furrow");
    b.close = read_u32(required(v, "close"), "close");
    b.blinks = read_u32(required(v, "blinks"), "blinks");
    if (const auto it = v.find("posture"); it != v.end()) b.posture = read_u32(*it, "posture");
    if (const auto it = v.find("postureOff"); it != v.end()) b.postureOff = read_u32(*it, "postureOff");
    return b;
  }
  if (v.is_array() && v.size() >= 7 && v.size() <= 9) {
    b.t = read_i64(v[0], "t");
    b.stepMs = read_i64(v[1], "stepMs");
    b.present = read_u32(v[2], "present");
    b.smile = read_u32(v[3], "smile");
    b.furrow = read_u32(v[4], "furrow");
    b.close = read_u32(v[5], "close");
    b.blinks = read_u32(v[6], "blinks");
    if (v.size() > 7) b.posture = read_u32(v[7], "posture");
    if (v.size() > 8) b.postureOff = read_u32(v[8], "postureOff");
    return b;
  }
  throw Failure{"a bucket is neither an object nor an array of its counts"};
}

// Minute names as a JSON writer writes an unsigned integer: "0", or no leading zero.
std::uint32_t read_minute_name(const std::string& name) {
  const bool canonical = !name.empty() && (name == "0" || name[0] != '0');
  std::uint32_t minute = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), minute);
  if (!canonical || ec != std::errc{} || end != name.data() + name.size()) {
    throw Failure{"minute name \"" + name + "\" is not a minute"};
  }
  return minute;
}

// A minute name given twice is no error: the later bucket replaces the earlier one,
// which must still be a valid bucket.
void read_minutes(const DocumentBuilder& doc, const json& v, DayData& day) {
  if (!v.is_object()) throw Failure{"\"minutes\" is not an object"};
  for (auto it = v.begin(); it != v.end(); ++it) {
    day.minutes[read_minute_name(it.key())] = read_bucket(doc, it.value());
  }
  for (const json* replaced : doc.replaced_values(v)) read_bucket(doc, *replaced);
}

void read_nudges(const DocumentBuilder& doc, const json& v, DayData& day) {
  if (!v.is_array()) throw Failure{"\"nudges\" is not an array"};
  day.nudges.reserve(v.size());
  for (const json& entry : v) {
    if (!entry.is_object()) throw Failure{"a nudge is not an object"};
    refuse_repeated_key(doc, entry, "a nudge");
    day.nudges.push_back(NudgeLog{read_i64(required(entry, "t"), "nudge t"),
                                  read_name(doc, required(entry, "id"), kNudgeNames, "nudge")});
  }
}

void read_exercises(const DocumentBuilder& doc, const json& v, DayData& day) {
  if (!v.is_array()) throw Failure{"\"exercises\" is not an array"};
  day.exercises.reserve(v.size());
  for (const json& entry : v) {
    if (!entry.is_object()) throw Failure{"an exercise is not an object"};
    refuse_repeated_key(doc, entry, "an exercise");
    ExerciseLog log;
    log.t = read_i64(required(entry, "t"), "exercise t");
    log.ms = read_i64(required(entry, "ms"), "exercise ms");
    if (const auto it = entry.find("routine"); it != entry.end() && !it->is_null()) {
      log.routine = read_name(doc, *it, kRoutineNames, "routine");
    }
    day.exercises.push_back(log);
  }
}

}  // namespace

void write_day_file(const DayData& day, std::string& out) {
  out += "{\"minutes\":{";
  bool first = true;
  for (const auto& [minute, bucket] : day.minutes) {
    if (!first) out += ',';
    first = false;
    out += '"';
    append_int(out, minute);
    out += "\":";
    append_bucket(out, bucket);
  }
  out += "},\"nudges\":[";
  first = true;
  for (const NudgeLog& n : day.nudges) {
    if (!first) out += ',';
    first = false;
    out += "{\"t\":";
    append_int(out, n.t);
    out += ",\"id\":\"";
    out += name_of(kNudgeNames, n.id);
    out += "\"}";
  }
  out += "],\"exercises\":[";
  first = true;
  for (const ExerciseLog& e : day.exercises) {
    if (!first) out += ',';
    first = false;
    out += "{\"t\":";
    append_int(out, e.t);
    out += ",\"ms\":";
    append_int(out, e.ms);
    if (e.routine) {
      out += ",\"routine\":\"";
      out += name_of(kRoutineNames, *e.routine);
      out += '"';
    }
    out += '}';
  }
  out += "]}";
}

std::string write_day_file(const DayData& day) {
  std::string out;
  out.reserve(128);
  write_day_file(day, out);
  return out;
}

std::expected<DayData, std::string> parse_day_file(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("byte-order mark");
  DocumentBuilder doc;
  if (!json::sax_parse(text.begin(), text.end(), &doc)) {
    return std::unexpected(doc.error.empty() ? std::string("not JSON") : doc.error);
  }
  const json& root = doc.root;
  DayData day;
  try {
    if (root.is_object()) {
      refuse_repeated_key(doc, root, "the day record");
      if (const auto it = root.find("minutes"); it != root.end()) read_minutes(doc, *it, day);
      if (const auto it = root.find("nudges"); it != root.end()) read_nudges(doc, *it, day);
      if (const auto it = root.find("exercises"); it != root.end()) read_exercises(doc, *it, day);
    } else if (root.is_array() && root.size() <= 3) {
      if (root.size() > 0) read_minutes(doc, root[0], day);
      if (root.size() > 1) read_nudges(doc, root[1], day);
      if (root.size() > 2) read_exercises(doc, root[2], day);
    } else {
      return std::unexpected("not a day record");
    }
  } catch (const Failure& failure) {
    return std::unexpected(failure.cause);
  }
  return day;
}

json day_json_value(const DayData& day) {
  json minutes = json::object();
  for (const auto& [minute, b] : day.minutes) {
    minutes[std::to_string(minute)] = json{{"t", b.t},
                                           {"stepMs", b.stepMs},
                                           {"present", b.present},
                                           {"smile", b.smile},
                                           {"furrow", b.furrow},
                                           {"close", b.close},
                                           {"blinks", b.blinks},
                                           {"posture", b.posture},
                                           {"postureOff", b.postureOff}};
  }
  json nudges = json::array();
  for (const NudgeLog& n : day.nudges) nudges.push_back(json{{"t", n.t}, {"id", name_of(kNudgeNames, n.id)}});
  json exercises = json::array();
  for (const ExerciseLog& e : day.exercises) {
    json entry{{"t", e.t}, {"ms", e.ms}};
    if (e.routine) entry["routine"] = name_of(kRoutineNames, *e.routine);
    exercises.push_back(std::move(entry));
  }
  return json{{"minutes", std::move(minutes)}, {"nudges", std::move(nudges)}, {"exercises", std::move(exercises)}};
}

}  // namespace zuvo::core
