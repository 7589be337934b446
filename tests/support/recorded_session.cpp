#include "tests/support/recorded_session.h"

#include <fstream>
#include <sstream>

#include "tarnsim/platform/recording.h"

namespace tarn::test {

RecordedSession readRecordedSession(const std::filesystem::path& path) {
  RecordedSession session;
  session.path = path;
  std::ifstream in(path);
  if (!in) {
    session.error = "cannot read " + path.string();
    return session;
  }
  const std::string header = "# tarnsim recording: ";
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.rfind(header, 0) == 0 && number == 1) session.description = line.substr(header.size());
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    RecordedLine recorded;
    char direction = 0;
    const std::string where = path.string() + ":" + std::to_string(number) + ": ";
    if (!(fields >> recorded.ms >> direction) || (direction != '<' && direction != '>')) {
      session.error = where + "not a recorded line";
      return session;
    }
    const std::size_t start = line.find(direction) + 2;
    const auto bytes = sim::unescapeBytes(start <= line.size() ? line.substr(start) : "");
    if (!bytes) {
      session.error = where + "bad escape";
      return session;
    }
    recorded.toReceiver = direction == '<';
    recorded.bytes = *bytes;
    session.lines.push_back(std::move(recorded));
  }
  return session;
}

}  // namespace tarn::test
