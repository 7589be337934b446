// Every assumption the system makes about time lives in common/time/, and nowhere else:
//
// - Dates are of the proleptic Gregorian calendar, counted in days since 1970-01-01, signed:
//   a receiver that has rolled over reports dates before 1970 (civil.h).
// - Times are UTC, as seconds (or milliseconds) since 1970 that do not count leap seconds: a
//   leap second, second 60 of a minute, reads as the next minute's first second.
// - Times written for people, and read from them, are ISO 8601 in one grammar; a command line
//   takes UTC to the second or @seconds (iso8601.h). A date or time that does not exist is
//   refused, naming the text, never moved on into the next month.
// - The times read from outside (command lines, time codes) lie in the years 0000 to 9999, the
//   ones written in four digits; every count worked out here saturates instead of overflowing.
// - GPS time counts from 1980-01-06T00:00:00Z without leap seconds; GPS minus UTC is what the
//   receiver says (18 s since 2017). Its week number rolls over every 1024 weeks, and old
//   receivers then report dates 1024 weeks early (gps.h).
// - The receiver's time codes, T2 with the date and T1 with GPS seconds, name the next 1PPS
//   edge and carry a checksum, the low byte of their ASCII sum (time_code.h).
//
// The host's clocks are read by the platform layer (common/platform/clock.h); this folder only
// computes, so that every rule here is tested without a clock.
#pragma once

#include "common/time/civil.h"
#include "common/time/gps.h"
#include "common/time/iso8601.h"
#include "common/time/time_code.h"
