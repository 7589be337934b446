// tarnd's request parsers on arbitrary bytes: the query string, times, ranges, series and
// stability requests, and --listen addresses. Besides not crashing, a series request that is
// accepted must fit its range into at most max points, and a stability request must span at
// most its largest range, which bound the work a request can ask for.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tarnd/web/query.h"

using namespace tarn::daemon::web;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::int64_t kNowMs = 1'772'366'400'000;
  (void)parseTime(text, kNowMs);
  (void)parseListen(text);
  const QueryParams params = parseQueryString(text);
  const auto range = parseRange(params, kNowMs, 3'600'000, 3660LL * 86'400'000);
  if (const auto* r = std::get_if<TimeRange>(&range); r && r->fromMs >= r->toMs) std::abort();
  const auto series = parseSeriesRequest(params, kNowMs);
  if (const auto* s = std::get_if<SeriesRequest>(&series)) {
    const std::int64_t span = s->range.toMs - s->range.fromMs;
    if (span <= 0 || s->bucketMs < 1000 || s->fields.empty() || s->maxPoints < 1 ||
        s->maxPoints > kLargestMaxPoints)
      std::abort();
    if ((span + s->bucketMs - 1) / s->bucketMs > s->maxPoints) std::abort();
  } else if (std::get<ParamError>(series).parameter.empty()) {
    std::abort();
  }
  const auto stability = parseStabilityRequest(params, kNowMs);
  if (const auto* s = std::get_if<StabilityRequest>(&stability)) {
    const std::int64_t span = s->range.toMs - s->range.fromMs;
    if (span <= 0 || span > kStabilityLargestSpanMs) std::abort();
  } else if (std::get<ParamError>(stability).parameter.empty()) {
    std::abort();
  }
  return 0;
}
