#include <gtest/gtest.h>

#include <vector>

#include "common/keyboard.h"

namespace tarn {
namespace {

using namespace std::string_literals;

std::vector<std::string> decode(const std::string& bytes, std::int64_t gapNs = 0) {
  KeyDecoder decoder;
  std::int64_t now = 1'000'000'000;
  std::vector<std::string> keys;
  for (const char c : bytes) {
    decoder.feed(static_cast<unsigned char>(c), now);
    now += gapNs;
    for (std::string key = decoder.take(now); !key.empty(); key = decoder.take(now)) {
      keys.push_back(key);
    }
  }
  now += KeyDecoder::kEscapeDelayNs;
  for (std::string key = decoder.take(now); !key.empty(); key = decoder.take(now)) {
    keys.push_back(key);
  }
  return keys;
}

TEST(KeyDecoder, TurnsTerminalBytesIntoPcKeys) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"a", {"a"}},
      {"\r", {"\r"}},
      {"\x03", {"\x03"}},    // Ctrl-C is a key like any other
      {"\x1b", {"\x1b"}},    // a lone ESC, once nothing follows in time
      {"\x1bOP", {"\0;"s}},  // F1: 0, 59
      {"\x1b[11~", {"\0;"s}},
      {"\x1b[A", {"\0H"s}},  // cursor up: 0, 72
      {"\x1bOA", {"\0H"s}},
      {"\x1b[1;5B", {"\0P"s}},    // modifiers do not hide the key
      {"\x1b[24~", {"\0\x86"s}},  // F12: 0, 134
      {"\x1b[3~", {"\0S"s}},      // Delete: 0, 83
      {"\x1b[200~", {}},          // keys without a PC code are dropped
      {"\x1b\x1b", {"\x1b", "\x1b"}},
      {"\x1bx", {"\x1b", "x"}},
      {"ab\x1b[Bc", {"a", "b", "\0P"s, "c"}},
  };
  for (const auto& [bytes, keys] : cases)
    EXPECT_EQ(decode(bytes), keys) << testing::PrintToString(bytes);
}

TEST(KeyDecoder, HoldsEscUntilTheDelayHasPassed) {
  KeyDecoder decoder;
  decoder.feed(27, 0);
  EXPECT_EQ(decoder.take(KeyDecoder::kEscapeDelayNs - 1), "");
  ASSERT_TRUE(decoder.deadlineNs().has_value());
  EXPECT_EQ(*decoder.deadlineNs(), KeyDecoder::kEscapeDelayNs);
  EXPECT_EQ(decoder.take(KeyDecoder::kEscapeDelayNs), "\x1b");
  EXPECT_FALSE(decoder.deadlineNs().has_value());
}

TEST(KeyDecoder, SlowlyTypedEscAndBracketAreTwoKeys) {
  EXPECT_EQ(decode("\x1b[", KeyDecoder::kEscapeDelayNs), (std::vector<std::string>{"\x1b", "["}));
}

TEST(KeyDecoder, AKeyPressedTwiceIsReturnedTwice) {
  EXPECT_EQ(decode("\x1bOP\x1bOP"), (std::vector<std::string>{"\0;"s, "\0;"s}));
}

}  // namespace
}  // namespace tarn
