#include "zuvo/core/day_views.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "zuvo/core/day_file.h"

namespace zuvo::core {
namespace {

// Summed counts of the buckets that form one bin or the whole day. 32-bit sums wrap,
// like the counts themselves.
struct Totals {
  std::uint32_t present = 0;
  std::uint32_t smile = 0;
  std::uint32_t furrow = 0;
  std::uint32_t blinks = 0;
  std::uint32_t posture = 0;
  std::uint32_t postureOff = 0;

  void add(const Bucket& b) {
    present += b.present;
    smile += b.smile;
    furrow += b.furrow;
    blinks += b.blinks;
    posture += b.posture;
    postureOff += b.postureOff;
  }
};

struct Rates {
  std::optional<double> smile;
  std::optional<double> furrow;
  std::optional<double> posture;
  std::optional<double> blinkPerMin;
};

Rates rates_of(const Totals& sum, std::uint32_t least_present_for_blinks) {
  Rates r;
  const double present = sum.present;
  if (sum.present > 0) {
    r.smile = sum.smile / present;
    r.furrow = sum.furrow / present;
  }
  if (sum.posture > 0) r.posture = 1.0 - static_cast<double>(sum.postureOff) / sum.posture;
  if (sum.present >= least_present_for_blinks) r.blinkPerMin = sum.blinks / present * 60.0;
  return r;
}

BucketRates bucket_rates(std::int64_t t, std::int64_t step_ms, const Totals& sum, double seconds_in_bin) {
  const Rates r = rates_of(sum, 5);
  BucketRates out;
  out.t = t;
  out.stepMs = step_ms;
  out.presentRatio = std::fmin(sum.present / std::fmax(seconds_in_bin, 1.0), 1.0);
  out.smileRatio = r.smile;
  out.furrowRatio = r.furrow;
  out.postureRatio = r.posture;
  out.blinkPerMin = r.blinkPerMin;
  return out;
}

std::int64_t floor_to_multiple(std::int64_t value, std::int64_t step) {
  std::int64_t rem = value % step;
  if (rem < 0) rem += step;
  return value - rem;
}

}  // namespace

std::vector<BucketRates> day_buckets(Timeline& timeline, std::int64_t now, std::uint32_t bin_minutes) {
  timeline.roll_day(now);
  std::vector<BucketRates> out;
  const auto& minutes = timeline.day_data().minutes;
  if (minutes.empty()) return out;
  const std::uint64_t n = std::max<std::uint32_t>(bin_minutes, 1);
  const std::uint64_t first = minutes.begin()->first;
  const DayPosition pos = timeline.day_clock().local_day(now);
  for (std::uint64_t m = first - first % n; m <= pos.minute_of_day; m += n) {
    Totals sum;
    for (auto it = minutes.lower_bound(static_cast<std::uint32_t>(m)); it != minutes.end() && it->first < m + n;
         ++it) {
      sum.add(it->second);
    }
    const auto offset = static_cast<std::int64_t>(m) * kMinuteBucketMs;
    out.push_back(bucket_rates(pos.day_start_ms + offset, static_cast<std::int64_t>(n) * kMinuteBucketMs, sum,
                               static_cast<double>(n * 60)));
  }
  return out;
}

std::vector<BucketRates> recent_buckets(const Timeline& timeline, std::int64_t now, std::int64_t count) {
  std::vector<BucketRates> out;
  if (count <= 0) return out;
  out.reserve(static_cast<std::size_t>(count));
  const std::int64_t end = floor_to_multiple(now, kLiveBucketMs);
  const auto live = timeline.live_buckets();
  for (std::int64_t i = count - 1; i >= 0; --i) {
    const std::int64_t slot = end - i * kLiveBucketMs;
    const auto it = std::lower_bound(live.begin(), live.end(), slot,
                                     [](const Bucket& b, std::int64_t t) { return b.t < t; });
    Bucket bucket;
    bucket.t = slot;
    bucket.stepMs = kLiveBucketMs;
    if (it != live.end() && it->t == slot) bucket = *it;
    Totals sum;
    sum.add(bucket);
    out.push_back(bucket_rates(bucket.t, bucket.stepMs, sum, static_cast<double>(bucket.stepMs / 1000)));
  }
  return out;
}

Summary day_summary(Timeline& timeline, std::int64_t now) {
  timeline.roll_day(now);
  const DayData& day = timeline.day_data();
  Totals sum;
  for (const auto& [minute, bucket] : day.minutes) sum.add(bucket);
  const Rates r = rates_of(sum, 60);
  Summary out;
  out.presentSec = sum.present;
  out.smileRatio = r.smile;
  out.furrowRatio = r.furrow;
  out.postureRatio = r.posture;
  out.blinkPerMin = r.blinkPerMin;
  out.nudges = day.nudges.size();
  out.exercises = day.exercises.size();
  return out;
}

std::uint64_t exercises_today(Timeline& timeline, std::int64_t now) {
  timeline.roll_day(now);
  return timeline.day_data().exercises.size();
}

std::uint32_t exercise_streak(Timeline& timeline, std::int64_t now) {
  timeline.roll_day(now);
  // Today counts from the record in memory; a day without a routine yet does not break
  // the streak, which then ends yesterday.
  std::uint32_t count = timeline.day_data().exercises.empty() ? 0 : 1;
  DayStore* store = timeline.day_store();
  if (store == nullptr) return count;
  const std::int64_t midnight = timeline.day_clock().local_day(now).day_start_ms;
  for (std::uint32_t back = 1; back <= kMaxStreakDaysBack; ++back) {
    // Noon of the day `back` days before today: safe from daylight-saving shifts.
    const std::int64_t probe = midnight - static_cast<std::int64_t>(back) * kMsPerDay + kMsPerDay / 2;
    const DayPosition pos = timeline.day_clock().local_day(probe);
    const auto text = store->load(pos.key);
    if (!text || !text->has_value()) break;
    const auto day = parse_day_file(**text);
    if (!day || day->exercises.empty()) break;
    ++count;
  }
  return count;
}

std::vector<std::pair<std::int64_t, NudgeId>> nudge_log_today(Timeline& timeline, std::int64_t now) {
  timeline.roll_day(now);
  const auto& nudges = timeline.day_data().nudges;
  std::vector<std::pair<std::int64_t, NudgeId>> out;
  out.reserve(nudges.size());
  for (auto it = nudges.rbegin(); it != nudges.rend(); ++it) out.emplace_back(it->t, it->id);
  return out;
}

nlohmann::json today_export_value(Timeline& timeline, std::int64_t now) {
  timeline.roll_day(now);
  nlohmann::json value = day_json_value(timeline.day_data());
  if (value.is_object() && timeline.day_key()) value["day"] = *timeline.day_key();
  return value;
}

}  // namespace zuvo::core
