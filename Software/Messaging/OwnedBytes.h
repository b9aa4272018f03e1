// Owned copies of variable payload parts, always followed by a guard NUL so that text fields can be read as C strings.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

// A copy of size bytes plus one NUL from the C allocator, or null when size is 0 or the allocation fails.
inline char* CopyOwnedBytes(const void* data, uint64_t size) {
    if (size == 0 || !data) return nullptr;
    char* copy = static_cast<char*>(std::malloc(size + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, data, size);
    copy[size] = 0;
    return copy;
}
