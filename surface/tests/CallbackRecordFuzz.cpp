// Fuzzes the decoding of callback records: a record of exactly the cells its tag uses, numeric
// cells and string and vector bodies of any size (ragged, without terminators) from the input, read
// in every layout version and through the processor and node trampolines, which must stay within
// every body and free exactly what they take over.
#include "surface/TdCallbackGate.h"
#include "surface/TdCallbackRecords.h"
#include "surface/TdNode.h"
#include "surface/TdProcessor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace NTandel;

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint64_t word() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t(byte()) << (8 * i);
        return v;
    }
    std::vector<uint8_t> bytes(size_t n) {
        std::vector<uint8_t> v;
        while (n-- && m_pos < m_size) v.push_back(m_data[m_pos++]);
        return v;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Cells a tag's structure uses (its record's size), and which of them hold bodies.
struct Layout {
    size_t cells;
    std::vector<size_t> bodies;
};
Layout layoutOf(uint32_t tag) {
    switch (tag) {
        case kTagString: return {1, {8}};
        case kTagAttributeChange: return {10, {48, 64}};
        case kTagAlgorithmicChange: return {11, {40, 48, 56}};
        case kTagControlEvent:
        case kTagEngageChild:
        case kTagSurfaceID: return {2, {}};
        case kTagGraphEvent:
        case kTagPayload: return {3, {}};
        case kTagTrackball: return {6, {}};
        case kTagWheel: return {4, {}};
        case kTagKnobMapSetChange: return {9, {8, 16}};
        case kTagVisibility: return {8, {16, 24, 32, 40, 48, 56, 64}};
        default: return {1, {}};
    }
}

// A record in its own allocation, with bodies of the library (plain malloc) that it frees itself.
class FuzzRecord {
public:
    FuzzRecord(uint32_t tag, Input& in) : m_layout(layoutOf(tag)) {
        m_mem = static_cast<uint8_t*>(std::malloc(8 + 8 * m_layout.cells));
        std::memset(m_mem, 0, 8 + 8 * m_layout.cells);
        std::memcpy(m_mem, &tag, 4);
        for (size_t i = 0; i < m_layout.cells; ++i) {
            const uint64_t w = in.word();
            std::memcpy(m_mem + 8 + 8 * i, &w, 8);
        }
        for (size_t off : m_layout.bodies) {
            const uint8_t n = in.byte();
            uint64_t cell = 0;
            if (n != 0xFF) {  // 0xFF: a null body
                auto* b = static_cast<TdBufferBody*>(std::malloc(sizeof(TdBufferBody)));
                const std::vector<uint8_t> data = in.bytes(n);
                *b = TdBufferBody{6, data.empty() ? nullptr : std::malloc(data.size()), data.size(), &std::malloc,
                                  &std::realloc, &std::free};
                if (!data.empty()) std::memcpy(b->data, data.data(), data.size());
                m_bodies.push_back(b);
                cell = reinterpret_cast<uintptr_t>(b);
            }
            std::memcpy(m_mem + off, &cell, 8);
        }
    }
    ~FuzzRecord() {
        // Bodies written back in place of the library's were handed over: take them.
        for (size_t k = 0; k < m_layout.bodies.size(); ++k) {
            uint64_t cell = 0;
            std::memcpy(&cell, m_mem + m_layout.bodies[k], 8);
            auto* now = reinterpret_cast<TdBufferBody*>(uintptr_t(cell));
            bool ours = !now;
            for (TdBufferBody* b : m_bodies) ours |= b == now;
            if (!ours) {
                std::free(now->data);
                std::free(now);
            }
        }
        for (TdBufferBody* b : m_bodies) {
            std::free(b->data);
            std::free(b);
        }
        std::free(m_mem);
    }
    void* get() { return m_mem; }

private:
    Layout m_layout;
    uint8_t* m_mem = nullptr;
    std::vector<TdBufferBody*> m_bodies;
};

// A processor and a node without a library behind them, open to callbacks.
struct Sink : TdProcessor {
    Sink() { TdCallbackGate::Open(this); }
    ~Sink() override { DetachCallbacks(); }
    // Changes the strings of an algorithmic change, so that new bodies go back to the library.
    void OnPrimitiveCallback(tEVT, unsigned, unsigned, unsigned, unsigned, TdPrimitiveControl*, unsigned short,
                             void* data) override {
        if (tag != kTagAlgorithmicChange || !data) return;
        auto* a = static_cast<tAlgorithmicDataChange*>(data);
        a->text4 = a->textLong + L"!";
    }
    void OnControlCallback(tEVT, unsigned, unsigned, unsigned, TdControl*, void*) override { ++seen; }
    uint32_t tag = 0;
    unsigned seen = 0;
};
struct NodeSink : TdNode {
    NodeSink() { TdCallbackGate::Open(this); }
    ~NodeSink() override { DetachCallbacks(); }
    void OnCallback(tEVT, void* d1, void*, void*, int& result) override { result += d1 != nullptr; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint32_t tag = in.byte() % 20;
    const uint8_t version = in.byte() % 4;
    {
        // Each reader on a record of its own tag, as the trampolines call them.
        FuzzRecord r(tag, in);
        switch (tag) {
            case kTagString: {
                tTdString s;
                UnwrapCallbackData(r.get(), s, kBorrow);
                break;
            }
            case kTagAttributeChange: {
                AttributeChangeData a;
                UnwrapCallbackData(r.get(), a, version, kBorrow);
                break;
            }
            case kTagAlgorithmicChange: {
                tAlgorithmicDataChange g;
                UnwrapCallbackData(r.get(), g, version, kBorrow);
                WrapCallbackData(r.get(), g, version, kBorrow, nullptr);  // no strings supplied: numbers only
                break;
            }
            case kTagKnobMapSetChange: {
                KnobMapSetChange k;
                UnwrapCallbackData(r.get(), k, kBorrow);
                break;
            }
            case kTagVisibility: {
                std::vector<tVisibilityChangeData> v;
                UnwrapCallbackData(r.get(), v, kBorrow);
                break;
            }
            default: {
                tPayloadData p;
                if (tag == kTagPayload) UnwrapCallbackData(r.get(), p, version);
            }
        }
    }
    static Sink sink;
    static NodeSink node;
    {
        FuzzRecord r(tag, in);
        static TdPrimitiveKnob* known = new TdPrimitiveKnob(reinterpret_cast<void*>(0x1000));
        sink.tag = tag;
        clientProcessorCallOnPrimitiveCallback(&sink, 43, 0, 1, 2, 3, known, nullptr, 4, 7, r.get());
    }
    {
        FuzzRecord r(tag, in);
        clientProcessorCallOnControlCallback(&sink, 1, 0, 0, 0, nullptr, r.get());
    }
    {
        FuzzRecord r1(tag, in), r2(tag, in);
        int32_t result = 0;
        clientNodeCallOnCallback(&node, 1, r1.get(), r2.get(), nullptr, &result);
    }
    return 0;
}
