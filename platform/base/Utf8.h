// UTF-8 decoding and encoding (notice names, predicate folding, Mac Roman conversion, USB string
// descriptors). Strict: overlong forms, surrogates and values above U+10FFFF are invalid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zarn::utf8 {

inline constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the code point at `at` and moves `at` past it. An invalid sequence gives kInvalid and
// moves `at` by one byte.
char32_t next(std::string_view s, size_t& at);
[[nodiscard]] bool isValid(std::string_view s);
void append(std::string& out, char32_t cp);

}  // namespace zarn::utf8
