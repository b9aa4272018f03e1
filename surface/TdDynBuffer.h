// Strings, vectors and raw buffers as they cross the boundary to the control-surface library: a
// buffer body that carries the allocator functions owning its data, and typed views of it.
#pragma once

#include "surface/TdTextUtils.h"
#include "surface/TdTypes.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace NTandel {

// How a buffer stands to the body it points at.
enum tParentedState : int32_t {
    kTdOwnBody = 0,       // its own inline body
    kTdViewBody = 1,      // an outside body, only looked at and never freed
    kTdHeapBody = 2,      // a body from the allocate function, left to whoever receives it
    kTdTakeOverBody = 3,  // an outside body whose words (and data) move into the inline body
};

// Only Body() is ever handed to the library. A body that came from the library is read within its
// recorded size only (no terminator is trusted); a body with no data counts as empty.
class TdDynBuffer {
public:
    TdDynBuffer();
    TdDynBuffer(uint64_t size, const void* data, tParentedState state, TdAllocateFn allocate,
                TdReallocateFn reallocate, TdFreeFn free);
    // kTdViewBody and kTdTakeOverBody; any other state (or a null body) gives a fresh default buffer.
    TdDynBuffer(TdBufferBody* body, tParentedState state);
    TdDynBuffer(const TdDynBuffer& other);
    TdDynBuffer& operator=(const TdDynBuffer& other);
    ~TdDynBuffer();

    void Initialize(uint64_t size, const void* data, tParentedState state, TdAllocateFn allocate,
                    TdReallocateFn reallocate, TdFreeFn free);
    // Resizes the data through the body's functions; false (nothing changed) when they fail.
    bool Resize(uint64_t size);
    bool SetData(uint64_t size, const void* data);
    // Frees the data of an own inline body; views and heap bodies are left alone.
    void FreeDataBuffer();
    // Points at the inline body holding a deep copy of other's data (with other's allocator).
    void CopyDynBuffer(const TdDynBuffer& other);
    bool operator==(const TdDynBuffer& other) const;

    TdBufferBody* Body() { return m_body; }
    const TdBufferBody* Body() const { return m_body; }
    void* Data() const { return m_body->data; }
    // The recorded size, 0 when there is no data.
    uint64_t Size() const { return m_body->data ? m_body->size : 0; }
    bool OwnsInlineBody() const { return m_body == &m_inline; }

protected:
    void setDefaults();

    TdBufferBody m_inline{};
    TdBufferBody* m_body = &m_inline;
};

// UTF-32 text with its terminator: a string of n characters has size 4n + 4.
class TdDynString : public TdDynBuffer {
public:
    explicit TdDynString(const wchar_t* text, bool heapBody = false);
    explicit TdDynString(const std::wstring& text, bool heapBody = false);
    explicit TdDynString(const std::wstring* text, bool heapBody = false);
    explicit TdDynString(const std::string& utf8, bool heapBody = false);
    explicit TdDynString(const char* utf8, bool heapBody = false);
    // A view of a library string (takeOver false) or the library's string taken over (true).
    TdDynString(TdBufferBody* body, bool takeOver);
    TdDynString(const TdDynString& other) = default;
    TdDynString& operator=(const TdDynString& other);
    TdDynString& operator=(const std::wstring& text);

    // The data, or a static empty string. Only for bodies this side wrote (terminated).
    operator const wchar_t*() const;
    // The characters up to the first zero within the recorded size.
    tTdString Text() const;
    operator std::wstring() const { return Text(); }
    operator std::string() const { return Text().ToNarrow(); }

private:
    void assign(const wchar_t* text, size_t length);
};

// A packed array of T; the element count is size / sizeof(T), at most 2^32 - 1.
template <typename T>
class TdDynVector : public TdDynBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    TdDynVector() = default;
    TdDynVector(TdBufferBody* body, bool takeOver) : TdDynBuffer(body, takeOver ? kTdTakeOverBody : kTdViewBody) {}
    TdDynVector(const TdDynVector& other) : TdDynBuffer() { assignFrom(other.Elements(), other.Count()); }
    explicit TdDynVector(const std::vector<T>& values) { assignFrom(values.data(), values.size()); }
    TdDynVector& operator=(const TdDynVector& other) {
        if (this != &other) assignFrom(other.Elements(), other.Count());
        return *this;
    }
    TdDynVector& operator=(const std::vector<T>& values) {
        assignFrom(values.data(), values.size());
        return *this;
    }

    uint32_t Count() const {
        const uint64_t n = Size() / sizeof(T);
        return n > UINT32_MAX ? UINT32_MAX : uint32_t(n);
    }
    // n zeroed elements.
    bool Resize(uint32_t n) {
        if (!TdDynBuffer::Resize(uint64_t(n) * sizeof(T))) return false;
        if (n) std::memset(Data(), 0, uint64_t(n) * sizeof(T));
        return true;
    }
    const T* Elements() const { return static_cast<const T*>(Data()); }
    T* Elements() { return static_cast<T*>(Data()); }
    // Element i, or a zero T past the end.
    T At(uint64_t i) const {
        if (i >= Count()) return T{};
        T v;
        std::memcpy(&v, static_cast<const char*>(Data()) + i * sizeof(T), sizeof(T));
        return v;
    }
    std::vector<T> ToVector() const {
        std::vector<T> out;
        out.reserve(Count());
        for (uint32_t i = 0; i < Count(); ++i) out.push_back(At(i));
        return out;
    }
    operator std::vector<T>() const { return ToVector(); }

private:
    void assignFrom(const T* values, uint64_t count) {
        if (!Resize(uint32_t(count))) return;
        if (count) std::memcpy(Data(), values, count * sizeof(T));
    }
};

}  // namespace NTandel
