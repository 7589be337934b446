#include "tarnstat/platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "stability/readers/column_reader.h"
#include "stability/readers/z3801_log_reader.h"

namespace tarn::stab {

namespace {

constexpr std::size_t kChunkBytes = std::size_t{8} << 20;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string failure(const std::string& path, const char* what, int err) {
  return path + ": " + what + ": " + std::strerror(err);
}

// Reads the whole file in large pieces, handing each to `sink`; the first piece is also given
// to `first` before any other call, so the format can be told from it.
template <typename First, typename Sink>
void readPieces(const std::string& path, First&& first, Sink&& sink) {
  // `first` is given the first piece and the file's size in bytes.
  Fd file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) throw FileError{failure(path, "cannot open", errno), true};
  struct stat info {};
  if (::fstat(file.fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    throw FileError{path + ": cannot read: Is a directory"};
  }
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  std::unique_ptr<char[]> buffer(new char[kChunkBytes]);
  bool firstPiece = true;
  for (;;) {
    const ssize_t got = ::read(file.fd, buffer.get(), kChunkBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileError{failure(path, "cannot read", errno)};
    const std::string_view piece(buffer.get(), static_cast<std::size_t>(got));
    if (firstPiece) {
      first(piece, static_cast<std::size_t>(info.st_size));
      firstPiece = false;
    }
    if (got == 0) return;
    sink(piece);
  }
}

bool startsWithZ3801Header(std::string_view piece) {
  if (piece.substr(0, 3) == "\xEF\xBB\xBF") piece.remove_prefix(3);
  return piece.substr(0, kZ3801Header.size()) == kZ3801Header &&
         (piece.size() == kZ3801Header.size() || piece[kZ3801Header.size()] == '\r' ||
          piece[kZ3801Header.size()] == '\n');
}

}  // namespace

LoadedInput loadInput(const std::string& path, std::optional<double> tau0) {
  LoadedInput out;
  std::optional<ColumnReader> columns;
  std::optional<Z3801LogReader> log;
  readPieces(
      path,
      [&](std::string_view piece, std::size_t fileBytes) {
        if (startsWithZ3801Header(piece)) {
          out.kind = InputKind::z3801Log;
          log.emplace(path);
          return;
        }
        columns.emplace(path);
        // Lines in the first piece tell how many values the whole file holds, near enough.
        const std::size_t lines =
            static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
        if (lines > 0 && fileBytes > piece.size()) {
          const std::size_t estimate = fileBytes / (piece.size() / lines) + 1024;
          const bool times = piece.find(',') != std::string_view::npos;
          columns->reserve(estimate + estimate / 50, times);
        }
      },
      [&](std::string_view piece) {
        if (log) {
          log->feed(piece);
        } else {
          columns->feed(piece);
        }
      });
  if (log) {
    const std::vector<Z3801Record> records = log->finish();
    Z3801Samples samples = z3801Samples(records, path, tau0);
    out.values = std::move(samples.phase);
    out.tau0 = samples.tau0;
    out.tau0FromFile = !tau0;
    out.inserted = samples.inserted;
    out.withoutPps = samples.withoutPps;
    return out;
  }
  ColumnData data = columns->finish();
  out.tau0FromFile = !data.times.empty() && !tau0;
  if (data.times.empty()) {
    out.values = std::move(data.values);
    out.tau0 = tau0.value_or(1.0);
    return out;
  }
  GridResult grid = placeOnGrid(data, path, tau0);
  out.values = std::move(grid.values);
  out.tau0 = grid.tau0;
  out.inserted = grid.inserted;
  return out;
}

}  // namespace tarn::stab
