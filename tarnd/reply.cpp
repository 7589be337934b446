#include "tarnd/reply.h"

#include <cstdlib>

namespace tarn::daemon {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Start of the run of digits that ends at end (exclusive); end when there are none.
std::size_t digitsStart(std::string_view text, std::size_t end) {
  std::size_t i = end;
  while (i > 0 && isDigit(text[i - 1])) --i;
  return i;
}

}  // namespace

std::optional<Prompt> trailingPrompt(std::string_view text) {
  std::string_view t = text;
  if (endsWith(t, " ")) t.remove_suffix(1);
  if (endsWith(t, "scpi >")) return Prompt{t.size() - 6, 0};
  if (!endsWith(t, ">")) return std::nullopt;
  const std::size_t digitsEnd = t.size() - 1;
  const std::size_t digits = digitsStart(t, digitsEnd);
  if (digits == digitsEnd || digitsEnd - digits > 4 || digits < 2) return std::nullopt;
  if (t[digits - 1] != '-' || t[digits - 2] != 'E') return std::nullopt;
  const int code = -std::atoi(std::string(t.substr(digits, digitsEnd - digits)).c_str());
  return Prompt{digits - 2, code == 0 ? -1 : code};
}

ReplyLine replyLine(std::string_view before) {
  ReplyLine reply;
  while (!before.empty() && before.front() == ' ') before.remove_prefix(1);
  if (before.empty()) return reply;
  std::string_view body = before;
  if (endsWith(body, "\r\n")) {
    body.remove_suffix(2);
  } else {
    reply.cut = true;
  }
  const std::size_t lastBreak = body.find_last_of("\r\n");
  std::string_view last = body;
  if (lastBreak != std::string_view::npos) {
    // Anything on earlier lines is not part of a one-line reply.
    for (std::size_t i = 0; i <= lastBreak; ++i) {
      if (body[i] != '\r' && body[i] != '\n') reply.junk = true;
    }
    last = body.substr(lastBreak + 1);
  }
  reply.line.reserve(last.size());
  for (const char c : last) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127) {
      reply.line.push_back(c);
    } else {
      reply.junk = true;
    }
  }
  return reply;
}

std::optional<std::int64_t> trailingInteger(std::string_view line, bool& extra) {
  const std::size_t digits = digitsStart(line, line.size());
  if (digits == line.size() || line.size() - digits > 15) return std::nullopt;
  std::size_t start = digits;
  if (start > 0 && (line[start - 1] == '+' || line[start - 1] == '-')) --start;
  extra = extra || start > 0;
  return std::strtoll(std::string(line.substr(start)).c_str(), nullptr, 10);
}

std::optional<double> trailingReal(std::string_view line, bool& extra, std::string* text) {
  // Read backwards: exponent digits, its sign, 'E', mantissa digits with at most one point, sign.
  const std::size_t exponent = digitsStart(line, line.size());
  if (exponent == line.size() || exponent < 2) return std::nullopt;
  std::size_t i = exponent;
  if (line[i - 1] == '+' || line[i - 1] == '-') --i;
  if (i == 0 || line[i - 1] != 'E') return std::nullopt;
  --i;
  std::size_t mantissa = digitsStart(line, i);
  if (mantissa > 0 && line[mantissa - 1] == '.') mantissa = digitsStart(line, mantissa - 1);
  if (mantissa == i || line[mantissa] == '.') return std::nullopt;
  if (mantissa > 0 && (line[mantissa - 1] == '+' || line[mantissa - 1] == '-')) --mantissa;
  extra = extra || mantissa > 0;
  const std::string token(line.substr(mantissa));
  if (text != nullptr) *text = token;
  return std::strtod(token.c_str(), nullptr);
}

std::optional<RealAndFlag> trailingRealAndFlag(std::string_view line, bool& extra) {
  if (line.size() < 3 || line[line.size() - 2] != ',') return std::nullopt;
  const char flag = line.back();
  if (flag != '0' && flag != '1') return std::nullopt;
  const auto value = trailingReal(line.substr(0, line.size() - 2), extra);
  if (!value) return std::nullopt;
  return RealAndFlag{*value, flag == '1'};
}

}  // namespace tarn::daemon
