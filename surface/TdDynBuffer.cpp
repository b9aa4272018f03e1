// TdDynBuffer.h.
#include "surface/TdDynBuffer.h"

#include <cstdlib>
#include <new>

namespace NTandel {

// Manages a resizable block of bytes, and wide text on top of it, through a body that carries the
// data pointer, the size and the allocator functions. The current body is the object's own inline
// one, a heap one or a viewed one belonging to someone else; the destructor frees data only for
// the inline body. Size changes go through Resize, which uses the body's functions, so these must
// be set first. Text written by the string class is stored with its terminator.
TdDynBuffer::TdDynBuffer() {
    setDefaults();
    Resize(0);
}

TdDynBuffer::TdDynBuffer(uint64_t size, const void* data, tParentedState state, TdAllocateFn allocate,
                         TdReallocateFn reallocate, TdFreeFn free) {
    Initialize(size, data, state, allocate, reallocate, free);
}

TdDynBuffer::TdDynBuffer(TdBufferBody* body, tParentedState state) {
    // Leaves a valid empty buffer when the body is null or the state is neither of the two below.
    setDefaults();
    if (!body) return;
    if (state == kTdViewBody) {
        m_body = body;
    } else if (state == kTdTakeOverBody) {
        // Copies the fields, not the bytes, so the data now belongs to this object; only the
        // emptied shell is freed next, with its own free function.
        m_inline = *body;
        if (body->free) body->free(body);
    }
}

TdDynBuffer::TdDynBuffer(const TdDynBuffer& other) { CopyDynBuffer(other); }

TdDynBuffer& TdDynBuffer::operator=(const TdDynBuffer& other) {
    // Without this check, self-assignment would free the data before copying it.
    if (this == &other) return *this;
    FreeDataBuffer();
    CopyDynBuffer(other);
    return *this;
}

TdDynBuffer::~TdDynBuffer() { FreeDataBuffer(); }

void TdDynBuffer::setDefaults() {
    m_inline = TdBufferBody{kTdBodyLayout, nullptr, 0, &std::malloc, &std::realloc, &std::free};
    m_body = &m_inline;
}

void TdDynBuffer::Initialize(uint64_t size, const void* data, tParentedState state, TdAllocateFn allocate,
                             TdReallocateFn reallocate, TdFreeFn free) {
    // Overwrites the inline body without freeing it, so the buffer must not own data at this
    // point.
    m_inline = TdBufferBody{};
    m_body = &m_inline;
    if (state == kTdHeapBody) {
        void* body = allocate ? allocate(sizeof(TdBufferBody)) : nullptr;
        if (!body) throw std::bad_alloc();
        // Resize reads data to choose between allocating and reallocating, so it must start out
        // null.
        std::memset(body, 0, sizeof(TdBufferBody));
        m_body = static_cast<TdBufferBody*>(body);
    }
    m_body->layout = kTdBodyLayout;
    m_body->allocate = allocate;
    m_body->reallocate = reallocate;
    m_body->free = free;
    if (Resize(size) && size && data) std::memcpy(m_body->data, data, size);
}

// On failure the old data and size stay in place. Bytes gained by growing are not cleared.
bool TdDynBuffer::Resize(uint64_t size) {
    TdBufferBody& b = *m_body;
    // Matters where size_t is 32 bits: the casts below would cut a larger size short.
    if (size > SIZE_MAX) return false;
    if (b.data) {
        if (!b.reallocate) return false;
        void* p = b.reallocate(b.data, size_t(size));
        // A null result for size 0 counts as success, since realloc may free the block and return
        // null.
        if (!p && size) return false;  // the old data is still valid
        b.data = p;
    } else if (size) {
        void* p = b.allocate ? b.allocate(size_t(size)) : nullptr;
        if (!p) return false;
        b.data = p;
    }
    b.size = b.data ? size : 0;
    return true;
}

// data must not point into this buffer, because Resize may move or free the block first. With null
// data only the size changes.
bool TdDynBuffer::SetData(uint64_t size, const void* data) {
    if (!Resize(size)) return false;
    if (size && data) std::memcpy(m_body->data, data, size);
    return true;
}

// Does nothing for a viewed or heap body. Clearing the fields makes a second call harmless.
void TdDynBuffer::FreeDataBuffer() {
    if (m_body != &m_inline || !m_inline.data) return;
    if (m_inline.free) m_inline.free(m_inline.data);
    m_inline.data = nullptr;
    m_inline.size = 0;
}

// Makes a deep copy into the inline body, even from a view, using the source's allocator. If
// allocation fails, the copy is empty.
void TdDynBuffer::CopyDynBuffer(const TdDynBuffer& other) {
    const TdBufferBody source = *other.m_body;
    m_inline = source;
    m_body = &m_inline;
    // Dropped before the early returns, or two objects would free the same block.
    m_inline.data = nullptr;
    m_inline.size = 0;
    if (!source.data || !source.size || !source.allocate) return;
    void* p = source.allocate(size_t(source.size));
    if (!p) return;
    std::memcpy(p, source.data, source.size);
    m_inline.data = p;
    m_inline.size = source.size;
}

// Compares raw bytes, so a string's terminator counts: an empty string of 4 bytes differs from a
// buffer of size 0.
bool TdDynBuffer::operator==(const TdDynBuffer& other) const {
    if (this == &other) return true;
    if (Size() != other.Size()) return false;
    return Size() == 0 || std::memcmp(Data(), other.Data(), Size()) == 0;
}

// TdDynString

namespace {
// Runs after the default base constructor, which allocates nothing, so the reset in Initialize
// loses no data.
void initString(TdDynBuffer& b, bool heapBody) {
    b.Initialize(0, nullptr, heapBody ? kTdHeapBody : kTdOwnBody, &std::malloc, &std::realloc, &std::free);
}
}  // namespace

TdDynString::TdDynString(const wchar_t* text, bool heapBody) {
    initString(*this, heapBody);
    assign(text ? text : L"", text ? std::wcslen(text) : 0);
}

TdDynString::TdDynString(const std::wstring& text, bool heapBody) {
    initString(*this, heapBody);
    assign(text.c_str(), text.size());
}

TdDynString::TdDynString(const std::wstring* text, bool heapBody) {
    initString(*this, heapBody);
    if (text)
        assign(text->c_str(), text->size());
    else
        assign(L"", 0);
}

TdDynString::TdDynString(const std::string& utf8, bool heapBody) {
    initString(*this, heapBody);
    const tTdString wide = TdTextUtils::NarrowTextToWideString(utf8.c_str(), utf8.size());
    assign(wide.c_str(), wide.size());
}

TdDynString::TdDynString(const char* utf8, bool heapBody) {
    initString(*this, heapBody);
    const tTdString wide = TdTextUtils::NarrowTextToWideString(utf8);
    assign(wide.c_str(), wide.size());
}

TdDynString::TdDynString(TdBufferBody* body, bool takeOver)
    : TdDynBuffer(body, takeOver ? kTdTakeOverBody : kTdViewBody) {}

TdDynString& TdDynString::operator=(const TdDynString& other) {
    TdDynBuffer::operator=(other);
    return *this;
}

// Writes into the current body, so a viewed body changes too; copy assignment instead detaches
// from it.
TdDynString& TdDynString::operator=(const std::wstring& text) {
    assign(text.c_str(), text.size());
    return *this;
}

// Counts 4 bytes per wchar_t: three characters take 3 * 4 + 4 = 16 bytes. If Resize fails, the old
// text stays.
void TdDynString::assign(const wchar_t* text, size_t length) {
    // The terminator is part of the data.
    if (Resize(uint64_t(length) * 4 + 4)) {
        if (length) std::memcpy(Data(), text, length * 4);
        static_cast<wchar_t*>(Data())[length] = 0;
    }
}

// The pointer is valid only until the buffer is next resized or destroyed.
TdDynString::operator const wchar_t*() const {
    static const wchar_t kEmpty[1] = {0};
    return Data() ? static_cast<const wchar_t*>(Data()) : kEmpty;
}

tTdString TdDynString::Text() const {
    // Bounds the scan for bodies without a terminator; a partial character is dropped, so 10 bytes
    // give 2 characters.
    const uint64_t chars = Size() / 4;
    const auto* p = static_cast<const wchar_t*>(Data());
    uint64_t n = 0;
    while (n < chars && p[n] != 0) ++n;
    return n ? tTdString(p, size_t(n)) : tTdString();
}

}  // namespace NTandel
