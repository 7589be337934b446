// A web view with no server over a real SQLite file in a temporary folder, for tests that ask it
// questions directly at a fixed now.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tarnd/platform/store.h"
#include "tarnd/platform/web_view.h"
#include "tests/support/temp_dir.h"

namespace tarn::daemon::web {

inline constexpr std::int64_t kViewNowMs = 1'772'366'400'000;  // 2026-03-01T12:00:00Z

class ViewOverAStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store.open((dir / "t.sqlite").string()).ok);
    std::string error;
    int status = 0;
    ASSERT_TRUE(view.start({"none"}, "rack-a", store, error, status)) << error;
  }

  test::TempDir dir;
  Store store;
  WebView view;
};

}  // namespace tarn::daemon::web
