#include "tests/support/golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace tarn::test {

bool updatingGolden() {
  const char* update = std::getenv("TARNWICK_UPDATE_GOLDEN");
  return update != nullptr && std::string_view(update) == "1";
}

void expectGolden(const std::filesystem::path& expected, const std::string& actual) {
  if (updatingGolden()) {
    std::ofstream out(expected, std::ios::binary | std::ios::trunc);
    out << actual;
    EXPECT_TRUE(out.good()) << "cannot write " << expected;
    return;
  }
  std::ifstream in(expected, std::ios::binary);
  ASSERT_TRUE(in) << expected << " is missing; TARNWICK_UPDATE_GOLDEN=1 writes it";
  const std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(actual, want) << "differs from " << expected
                          << " (TARNWICK_UPDATE_GOLDEN=1 rewrites it once the change is right)";
}

void forEachRecordedSession(const std::filesystem::path& folder,
                            const std::function<void(const RecordedSession& session)>& check) {
  std::vector<std::filesystem::path> recordings;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".rec")
      recordings.push_back(entry.path());
  }
  std::sort(recordings.begin(), recordings.end());
  ASSERT_FALSE(recordings.empty()) << "no recorded session in " << folder;
  for (const auto& recording : recordings) {
    SCOPED_TRACE(recording.filename().string());
    const RecordedSession session = readRecordedSession(recording);
    ASSERT_EQ(session.error, "");
    check(session);
  }
}

std::filesystem::path besideSession(const RecordedSession& session, const std::string& extension) {
  std::filesystem::path expected = session.path;
  return expected.replace_extension(extension);
}

}  // namespace tarn::test
