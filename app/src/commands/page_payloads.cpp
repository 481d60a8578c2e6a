/*
 * Holds the fixed tables of frequencies, languages and evidence levels, builds routine and
 * nudge-log entries from core data, and turns each payload into the JSON the pages receive. The
 * to_value overloads nest: the coach state and the views call the habit and nudge-entry forms, and
 * enumerated ids go through runtime::to_value. No translation happens here, so strings stay as
 * their source texts. Only i18n_payload_text writes its outer text by hand, so that its members
 * keep a fixed order.
 */
#include "commands/page_payloads.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>

#include "zuvo/core/json_text.h"
#include "zuvo/core/translation.h"
#include "zuvo/runtime/json_forms.h"

namespace zuvo::app {

using nlohmann::json;

namespace {

// The labels and descriptions are whole source texts, so each can be matched as a single key when
// the reply is translated.
constexpr FrequencyInfo kFrequencies[] = {
    {core::Frequency::low, "ひかえめ", "2 時間に 1 回くらい。1 日 4 回まで。"},
    {core::Frequency::medium, "ふつう", "1 時間に 1 回くらい。1 日 8 回まで。"},
    {core::Frequency::high, "こまめ", "30 分に 1 回くらい。1 日 16 回まで。"},
    {core::Frequency::demo, "おためし", "1 分ほどで出ます。動きを確かめたいときに。"},
};

constexpr LanguageInfo kLanguageNames[] = {
    {"ja", "日本語"},  {"en", "English"}, {"zh-Hans", "简体中文"}, {"zh-Hant", "繁體中文"},
    {"ko", "한국어"}, {"es", "Español"}, {"fr", "Français"},       {"de", "Deutsch"},
};

constexpr LevelInfo kLevels[] = {
    {core::Level::supported, "大きな研究や、公的な手引きがあること"},
    {core::Level::limited, "小さな研究があること"},
    {core::Level::unproven, "確かめられていないこと"},
};

// Copies the view into a std::string so that the JSON value owns its text.
json text(std::string_view value) { return std::string(value); }

// An absent value becomes JSON null rather than a missing member.
json optional_u32(const std::optional<std::uint32_t>& value) {
  return value ? json(*value) : json(nullptr);
}

}  // namespace

// One literal, so the translation check sees the whole key.
const std::string_view kEvidenceCaveat =
    "15〜20 秒という短さでの効果は、どの動きについても調べられていません。このアプリは、研究で使われた動きを小さく分けて、1 日に何度か行えるようにしたものです。医療の代わりにはなりません。痛みや目の不調がつづくときは、医療機関に相談してください。";

std::span<const FrequencyInfo> frequency_table() { return kFrequencies; }
std::span<const LanguageInfo> language_table() { return kLanguageNames; }
std::span<const LevelInfo> level_table() { return kLevels; }

// An id outside the listed cases falls through to an empty title.
std::string_view nudge_title(core::NudgeId nudge) {
  switch (nudge) {
    case core::NudgeId::furrow: return "眉間に力が入り続けています";
    case core::NudgeId::lowBlink: return "まばたきが減っています";
    case core::NudgeId::tooClose: return "画面に近づいています";
    case core::NudgeId::posture: return "元の姿勢から離れたままです";
    case core::NudgeId::noSmile: return "しばらく表情が動いていません";
  }
  return {};
}

// The same id given twice yields two entries; the seconds come from core::routine_seconds of each
// routine.
std::vector<RoutineInfo> routine_entries(std::span<const core::RoutineId> ids) {
  std::vector<RoutineInfo> entries;
  entries.reserve(ids.size());
  for (const core::RoutineId id : ids) {
    const core::Routine& routine = core::routine_of(id);
    entries.push_back({.id = id,
                       .title = routine.title,
                       .goal = routine.goal,
                       .summary = routine.summary,
                       .why = routine.why,
                       .findings = routine.findings,
                       .seconds = core::routine_seconds(routine)});
  }
  return entries;
}

std::vector<RoutineInfo> all_routine_entries() { return routine_entries(core::kRoutineOrder); }

std::vector<NudgeLogEntry> nudge_log_entries(std::span<const std::pair<std::int64_t, core::NudgeId>> nudges,
                                             std::size_t count) {
  std::vector<NudgeLogEntry> entries;
  // The count is clamped to the list: with the default 20, 25 pairs give the first 20 and 3 pairs
  // give all 3, and a count of 0 gives none.
  for (const auto& [t, id] : nudges.first(std::min(count, nudges.size()))) {
    entries.push_back({.t = t, .id = id, .title = nudge_title(id)});
  }
  return entries;
}

// A gate of 0.5 is kept; a gate of 0.2, or one exactly at the floor, gives the floor.
double smile_wanted(double smile_gate) {
  // A NaN gate compares false and so gives the floor too.
  return smile_gate > core::kLeastAcceptSmile ? smile_gate : core::kLeastAcceptSmile;
}

json to_value(const FrequencyInfo& info) {
  return {{"id", runtime::to_value(info.id)}, {"label", text(info.label)}, {"description", text(info.description)}};
}

json to_value(const LanguageInfo& info) { return {{"code", text(info.code)}, {"label", text(info.label)}}; }

json to_value(const LevelInfo& info) { return {{"id", runtime::to_value(info.id)}, {"label", text(info.label)}}; }

// The findings array keeps the routine's order; seconds are written as a plain number.
json to_value(const RoutineInfo& info) {
  json findings = json::array();
  for (const std::string_view id : info.findings) findings.push_back(text(id));
  json object = json::object();
  object["id"] = runtime::to_value(info.id);
  object["title"] = text(info.title);
  object["goal"] = text(info.goal);
  object["summary"] = text(info.summary);
  object["why"] = text(info.why);
  object["findings"] = std::move(findings);
  object["seconds"] = info.seconds;
  return object;
}

// nextInviteSec is null when the habit holds no next invite time.
json to_value(const core::Habit& habit) {
  return {{"today", habit.today}, {"streak", habit.streak}, {"nextInviteSec", optional_u32(habit.nextInviteSec)}};
}

json to_value(const NudgeLogEntry& entry) {
  return {{"t", runtime::signed_value(entry.t)}, {"id", runtime::to_value(entry.id)}, {"title", text(entry.title)}};
}

json to_value(const CoachState& state) {
  json object = json::object();
  // A missing invite or exercise becomes null, so the panel always gets all four members.
  object["invite"] = state.invite ? runtime::to_value(*state.invite) : json(nullptr);
  object["exercise"] = state.exercise ? runtime::to_value(*state.exercise) : json(nullptr);
  object["habit"] = to_value(state.habit);
  object["smileWanted"] = runtime::double_value(state.smileWanted);
  return object;
}

// The buckets and the nudge log keep their vector order.
json to_value(const Views& views) {
  json buckets = json::array();
  for (const core::BucketRates& rates : views.buckets) buckets.push_back(runtime::to_value(rates));
  json log = json::array();
  for (const NudgeLogEntry& entry : views.nudgeLog) log.push_back(to_value(entry));
  json object = json::object();
  object["buckets"] = std::move(buckets);
  object["summary"] = runtime::to_value(views.summary);
  object["nudgeLog"] = std::move(log);
  object["status"] = runtime::to_value(views.status);
  object["habit"] = to_value(views.habit);
  return object;
}

// Levels come from level_table and findings from core::research_notes, each in the order given.
json evidence_list_value() {
  json levels = json::array();
  for (const LevelInfo& level : level_table()) levels.push_back(to_value(level));
  json findings = json::array();
  for (const core::Finding& finding : core::research_notes()) findings.push_back(runtime::to_value(finding));
  json object = json::object();
  object["caveat"] = text(kEvidenceCaveat);
  object["levels"] = std::move(levels);
  object["findings"] = std::move(findings);
  return object;
}

std::string i18n_payload_text(core::Language language) {
  json strings = json::object();
  // The dictionary passes through a json object first, so its keys end up sorted, and a repeated
  // source text keeps the last translation.
  for (const auto& [source, translation] : core::translation_table(language)) strings[source] = translation;
  std::string out = "{\"locale\":";
  // Dumping the code through json gives it quotes and escaping, so the hand-written envelope stays
  // valid JSON.
  out += json(std::string(core::language_code(language))).dump();
  out += ",\"strings\":";
  out += core::compact_json(strings);
  out += ",\"platform\":\"linux\"}";
  return out;
}

}  // namespace zuvo::app
