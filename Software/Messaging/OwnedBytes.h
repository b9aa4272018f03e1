// Owned blocks of the link: packed payloads and copies of variable payload parts, from the C
// allocator and freed by their owner alone.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/base/FreeDeleter.h"

// A packed payload on its way out (Transportable::AllocateAndPack, the send queue).
using LinkPayload = std::unique_ptr<void, FreeDeleter>;
// A variable part of a message, always followed by a guard NUL so that text fields can be read as C strings.
using OwnedBytes = std::unique_ptr<char, FreeDeleter>;

// A copy of size bytes plus one NUL, or null when size is 0 or the allocation fails.
inline OwnedBytes CopyOwnedBytes(const void* data, uint64_t size) {
    if (size == 0 || !data) return nullptr;
    OwnedBytes copy(static_cast<char*>(std::malloc(size + 1)));
    if (!copy) return nullptr;
    std::memcpy(copy.get(), data, size);
    copy.get()[size] = 0;
    return copy;
}
