#pragma once
// How a message quotes what it was given (a token, a path, a name, a caller's text): whole up to
// a limit, cut beyond it, so that a message stays readable and small whatever it quotes.

#include <cstddef>
#include <string>
#include <string_view>

// The longest token, path or name that a message quotes whole.
inline constexpr std::size_t kMaxQuotedInput = 300;
// The longest text that a message takes whole from its caller (an additional message).
inline constexpr std::size_t kMaxQuotedMessage = 2000;

// The text as a message quotes it: unchanged up to `limit` bytes; a longer text is cut to at most
// `limit` bytes (never inside a UTF-8 character) and followed by "... (N bytes in all)".
std::string QuotedInput(std::string_view text, std::size_t limit = kMaxQuotedInput);
