// Fixed-size, NUL-padded text fields of the program's records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

// Fills the field with as much of `text` as fits before its terminator, and NULs.
template <std::size_t N>
void set_text(char (&field)[N], std::string_view text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

// The text of a field, ending at its first NUL or at its size.
template <std::size_t N>
std::string_view text_of(const char (&field)[N]) {
  const void* nul = std::memchr(field, 0, N);
  return {field, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : N};
}
