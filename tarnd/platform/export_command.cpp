#include "tarnd/platform/export_command.h"

#include <sysexits.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "tarnd/export.h"
#include "tarnd/platform/store.h"

namespace tarn::daemon {

int runExport(const ExportOptions& options) {
  Store store;
  const StoreOpen opened = store.open(options.db, true);
  if (!opened.ok) {
    std::fprintf(stderr, "tarnd: %s\n", opened.error.c_str());
    return opened.exitStatus;
  }
  const std::string name = store.name();
  const std::int64_t from =
      options.fromUtc ? *options.fromUtc * 1000 : std::numeric_limits<std::int64_t>::min();
  const std::int64_t to =
      options.toUtc ? *options.toUtc * 1000 : std::numeric_limits<std::int64_t>::max();
  bool writeFailed = false;
  const auto put = [&](const std::string& text) {
    if (!writeFailed && std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
      writeFailed = true;
  };
  std::optional<std::int64_t> start;
  if (options.format == "csv") put(csvHeader());
  if (options.format == "z3801") put(z3801Header());
  const bool ok = store.forEachSample(from, to, [&](const Sample& s) {
    if (options.format == "csv") {
      put(csvRow(name, s));
    } else if (options.format == "z3801") {
      if (const auto record = z3801Record(s)) put(*record);
    } else if (s.tintSeconds) {
      if (!start) start = phaseTime(s);
      if (const auto row = phaseRow(s, *start)) put(*row);
    }
  });
  if (!ok) {
    std::fprintf(stderr, "tarnd: %s: %s\n", options.db.c_str(), store.lastError().c_str());
    return EX_IOERR;
  }
  if (writeFailed || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "tarnd: standard output: %s\n", std::strerror(errno));
    return EX_IOERR;
  }
  return 0;
}

}  // namespace tarn::daemon
