// The one owner of blocks from the C allocator: whatever a C interface hands over with malloc is
// held by a unique_ptr with this deleter, and freed nowhere else.
#pragma once

#include <cstdlib>
#include <memory>

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

template <typename T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;
