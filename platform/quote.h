#pragma once
// Outside input (a setting's value, a path from the environment) as a
// one-line report shows it.

#include <string>
#include <string_view>

namespace pc {

// `s` between single quotes: printable ASCII as it is, every other byte
// (a newline that would split the report, an escape sequence that would
// reach the user's terminal, a byte of UTF-8) as \xNN, and only the first
// kQuotedBytes bytes, then "...".
inline constexpr size_t kQuotedBytes = 120;
std::string Quoted(std::string_view s);

}  // namespace pc
