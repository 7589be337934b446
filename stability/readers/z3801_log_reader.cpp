#include "stability/readers/z3801_log_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/time/civil.h"
#include "stability/readers/column_reader.h"
#include "stability/readers/line_splitter.h"

namespace tarn::stab {

namespace {

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

std::string stampText(std::int64_t minute) {
  // Back to YYYYMMDDHHMM for messages.
  const CivilDate date = civilFromDays(minute / 1440);
  const auto inDay = static_cast<int>(minute % 1440);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld%02d%02d%02d%02d", static_cast<long long>(date.year),
                date.month, date.day, inDay / 60, inDay % 60);
  return text;
}

}  // namespace

std::optional<std::int64_t> stampMinute(std::string_view stamp) {
  if (stamp.size() != 12) return std::nullopt;
  int digits[12];
  for (std::size_t i = 0; i < 12; ++i) {
    if (stamp[i] < '0' || stamp[i] > '9') return std::nullopt;
    digits[i] = stamp[i] - '0';
  }
  const int year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
  const int month = digits[4] * 10 + digits[5];
  const int day = digits[6] * 10 + digits[7];
  const int hour = digits[8] * 10 + digits[9];
  const int minute = digits[10] * 10 + digits[11];
  if (!validDate(year, month, day) || !validTimeOfDay(hour, minute, 0)) return std::nullopt;
  return daysFromCivil(year, month, day) * 1440 + hour * 60 + minute;
}

Z3801LogReader::Z3801LogReader(std::string file) : file_(std::move(file)) {}

void Z3801LogReader::feed(std::string_view chunk) {
  splitLines(carry_, chunk, [this](std::string_view text) { line(text); });
}

std::vector<Z3801Record> Z3801LogReader::finish() {
  finishLines(carry_, [this](std::string_view text) { line(text); });
  if (!header_) throw InputError(file_, 0, "empty (no \"UTC,EFC,PPS\" header)");
  if (records_.empty()) throw InputError(file_, 0, "no records after the header");
  return std::move(records_);
}

void Z3801LogReader::line(std::string_view text) {
  ++lineNumber_;
  if (!header_) {
    if (trimBlanks(text) != kZ3801Header) {
      throw InputError(file_, lineNumber_, "not a z3801.log (no \"UTC,EFC,PPS\" header)");
    }
    header_ = true;
    return;
  }
  if (trimBlanks(text).empty()) return;
  Z3801Record record;
  record.line = lineNumber_;
  record.pps = std::nan("");
  const std::size_t first = text.find(',');
  const std::string_view stamp = trimBlanks(text.substr(0, first));
  if (const std::optional<std::int64_t> minute = stampMinute(stamp)) {
    if (*minute < lastMinute_) {
      throw InputError(file_, lineNumber_,
                       "stamp " + std::string(stamp) + " is earlier than " +
                           stampText(lastMinute_) + " on line " + std::to_string(lastMinuteLine_));
    }
    lastMinute_ = *minute;
    lastMinuteLine_ = lineNumber_;
    record.minute = *minute;
  }
  if (first != std::string_view::npos) {
    const std::size_t second = text.find(',', first + 1);
    if (second != std::string_view::npos) {
      const std::optional<double> pps = parseNumber(text.substr(second + 1));
      // The receiver's reading is well under a second; anything else is not a reading.
      if (pps && std::isfinite(*pps) && std::fabs(*pps) < 1.0) record.pps = *pps;
    }
  }
  records_.push_back(record);
}

Z3801Samples z3801Samples(const std::vector<Z3801Record>& records, const std::string& file,
                          std::optional<double> tau0, std::size_t maxSkipped) {
  Z3801Samples out;
  std::size_t firstKnown = records.size();
  std::size_t lastKnown = records.size();
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (records[k].minute < 0) continue;
    if (firstKnown == records.size()) firstKnown = k;
    lastKnown = k;
  }
  if (tau0) {
    out.tau0 = *tau0;
  } else {
    // Records per minute over the minutes that are whole in the log (their neighbours on both
    // sides present), so that a stray stamp cannot set the interval; failing those, the span.
    std::size_t wholeMinutes = 0;
    std::size_t inWholeMinutes = 0;
    std::int64_t groupMinute = -1;
    std::size_t groupCount = 0;
    bool groupAfterPrevious = false;
    const auto closeGroup = [&](std::int64_t nextMinute) {
      if (groupMinute >= 0 && groupAfterPrevious && nextMinute == groupMinute + 1) {
        ++wholeMinutes;
        inWholeMinutes += groupCount;
      }
    };
    for (std::size_t k = firstKnown; k < records.size(); ++k) {
      const std::int64_t minute = records[k].minute;
      if (minute < 0 || minute == groupMinute) {
        ++groupCount;
        continue;
      }
      closeGroup(minute);
      groupAfterPrevious = groupMinute >= 0 && minute == groupMinute + 1;
      groupMinute = minute;
      groupCount = 1;
    }
    double estimate = 0.0;
    if (wholeMinutes > 0 && inWholeMinutes > 0) {
      estimate = 60.0 * static_cast<double>(wholeMinutes) / static_cast<double>(inWholeMinutes);
    } else {
      const bool span =
          firstKnown < lastKnown && records[lastKnown].minute > records[firstKnown].minute;
      if (!span) {
        throw InputError(file, 0,
                         "its stamps span less than a minute, too little to tell the interval "
                         "between records: give --tau0");
      }
      estimate = 60.0 *
                 static_cast<double>(records[lastKnown].minute - records[firstKnown].minute) /
                 static_cast<double>(lastKnown - firstKnown);
    }
    out.tau0 = estimate >= 4.5 ? 6.0 * std::max(1.0, std::round(estimate / 6.0)) : estimate;
  }
  out.phase.reserve(records.size());
  const std::int64_t startMinute = firstKnown < records.size() ? records[firstKnown].minute : 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const Z3801Record& r = records[k];
    if (r.minute >= 0 && k >= firstKnown) {
      // Sample p lies within a minute after startMinute + p tau0; a later stamp means records
      // are missing in between.
      const double position = static_cast<double>(out.phase.size()) * out.tau0;
      const double lead = 60.0 * static_cast<double>(r.minute - startMinute) - position - 60.0;
      if (lead > 0.0) {
        if (!(lead / out.tau0 < static_cast<double>(maxSkipped))) {
          throw InputError(file, r.line, "stamp jumps ahead too far to be missing records");
        }
        const auto missing = static_cast<std::size_t>(std::ceil(lead / out.tau0));
        out.phase.insert(out.phase.end(), missing, std::nan(""));
        out.inserted += missing;
      }
    }
    if (std::isnan(r.pps)) ++out.withoutPps;
    out.phase.push_back(r.pps);
  }
  return out;
}

}  // namespace tarn::stab
