// The line's state: when a lost or unopenable line is tried again, which failures are worth a
// message, and when a loss is a "link down".
#include "tarnd/link_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarn::daemon {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

TEST(LinkState, IsTriedAgainAfterASecondDoublingToThirtyUntilTheReceiverAnswers) {
  LinkState link;
  EXPECT_TRUE(link.reopenDue(0));  // at once at the start
  std::vector<std::int64_t> waits;
  std::int64_t now = 0;
  for (int i = 0; i < 7; ++i) {
    const LinkState::Down down = link.failed(now, "COM1: device unavailable");
    waits.push_back(down.retryInNs / kSecond);
    EXPECT_FALSE(link.reopenDue(now + down.retryInNs - 1));
    EXPECT_TRUE(link.reopenDue(now + down.retryInNs));
    now += down.retryInNs;
  }
  EXPECT_EQ(waits, (std::vector<std::int64_t>{1, 2, 4, 8, 16, 30, 30}));

  // Opened but silent: no answer, so the backoff goes on.
  link.opened();
  EXPECT_FALSE(link.reopenDue(now + 3600 * kSecond));  // an open line is never reopened
  EXPECT_EQ(link.failed(now, "COM1: no answer").retryInNs, 30 * kSecond);
  link.opened();
  EXPECT_TRUE(link.answered());
  EXPECT_EQ(link.failed(now, "COM1: hang-up").retryInNs, kSecond);

  // Told to reopen everything: the next failure waits a second again.
  link.failed(now, "COM1: hang-up");
  link.restartBackoff();
  EXPECT_EQ(link.failed(now, "COM1: hang-up").retryInNs, kSecond);
}

TEST(LinkState, ARepeatedFailureIsNewsOnlyAfterTheReceiverHasAnswered) {
  LinkState link;
  EXPECT_TRUE(link.failed(0, "COM1: device unavailable").newReason);
  EXPECT_FALSE(link.failed(0, "COM1: device unavailable").newReason);
  EXPECT_TRUE(link.failed(0, "COM1: permission denied or in use").newReason);
  EXPECT_TRUE(link.failed(0, "COM1: device unavailable").newReason);
  link.opened();
  EXPECT_FALSE(link.failed(0, "COM1: device unavailable").newReason);
  link.opened();
  link.answered();
  EXPECT_TRUE(link.failed(0, "COM1: device unavailable").newReason);
}

TEST(LinkState, OnlyALineThatAnsweredGoesDownAndItsFirstAnswerIsSaidOnce) {
  LinkState link;
  EXPECT_FALSE(link.answered());  // down: nothing to answer on
  EXPECT_FALSE(link.failed(0, "COM1: device unavailable").wasUp);
  link.opened();
  EXPECT_EQ(link.phase(), LinkState::Phase::opened);
  EXPECT_FALSE(link.failed(0, "COM1: no answer").wasUp);
  link.opened();
  EXPECT_TRUE(link.answered());
  EXPECT_FALSE(link.answered());
  EXPECT_EQ(link.phase(), LinkState::Phase::up);
  EXPECT_TRUE(link.failed(0, "COM1: hang-up").wasUp);
  EXPECT_FALSE(link.isOpen());
}

TEST(LinkState, ADeviceThatAppearsIsTriedAtOnceWhateverTheBackoff) {
  LinkState link;
  for (int i = 0; i < 6; ++i) link.failed(0, "COM1: device unavailable");
  EXPECT_FALSE(link.reopenDue(kSecond));
  link.retryNow();
  EXPECT_TRUE(link.reopenDue(kSecond));
  // It was not there after all: the backoff is where it was.
  EXPECT_EQ(link.failed(kSecond, "COM1: device unavailable").retryInNs, 30 * kSecond);
}

}  // namespace
}  // namespace tarn::daemon
