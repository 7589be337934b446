// Reading the receiver's output: where a prompt ends a reply, and the numbers in a reply line as
// the receiver writes them (signed integers, E-notation reals, "real,flag" pairs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::daemon {

struct Prompt {
  std::size_t start = 0;  // where the prompt begins in the text searched
  int errorCode = 0;      // 0 for "scpi > ", -113 for "E-113> "
};

// The prompt that ends text: "scpi > " or "E-nnn> ", either without its trailing blank too, as
// that blank often comes late.
std::optional<Prompt> trailingPrompt(std::string_view text);

struct ReplyLine {
  std::string line;   // the reply's last line, printable characters only
  bool cut = false;   // the reply did not end with CR LF before the prompt
  bool junk = false;  // bytes beside the reply that do not belong to it
};

// The reply in the output before a prompt. A blank at its head is the late end of the previous
// prompt and is not junk.
ReplyLine replyLine(std::string_view beforePrompt);

// The numbers at the end of a reply line; extra is set when something precedes them.
std::optional<std::int64_t> trailingInteger(std::string_view line, bool& extra);
// An E-notation real ("-4.1E-009"), also its exact text.
std::optional<double> trailingReal(std::string_view line, bool& extra, std::string* text = nullptr);

struct RealAndFlag {
  double value = 0;
  bool flag = false;
};
// "+1.23400E+003,1": a real, a comma, then 0 or 1.
std::optional<RealAndFlag> trailingRealAndFlag(std::string_view line, bool& extra);

}  // namespace tarn::daemon
