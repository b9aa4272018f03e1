// Fuzzes the text converters on bytes read as UTF-8, UTF-16 and UTF-32 with a target of any room:
// pointers stay within their ranges, text converted strictly comes back unchanged, and the
// TdTextUtils functions never fill more than 4095 units.
#include "surface/TDPL.h"
#include "surface/TdDynBuffer.h"
#include "surface/TdTextUtils.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace TDPL;

template <typename From, typename To, typename Fn>
ConversionResult run(Fn fn, const std::vector<From>& in, size_t room, ConversionFlags flags, std::vector<To>& out,
                     size_t& consumed) {
    out.assign(room, To(0));
    const From* s = in.data();
    To* t = out.data();
    const ConversionResult r = fn(&s, in.data() + in.size(), &t, out.data() + out.size(), flags);
    if (s < in.data() || s > in.data() + in.size() || t < out.data() || t > out.data() + out.size()) __builtin_trap();
    if (r == conversionOK && s != in.data() + in.size()) __builtin_trap();
    consumed = size_t(s - in.data());
    out.resize(size_t(t - out.data()));
    return r;
}

template <typename From, typename To, typename Fwd, typename Back>
void roundTrip(Fwd fwd, Back back, const std::vector<From>& in, size_t room) {
    for (ConversionFlags flags : {strictConversion, lenientConversion}) {
        std::vector<To> mid;
        size_t consumed = 0;
        const ConversionResult r = run(fwd, in, room, flags, mid, consumed);
        if (flags != strictConversion || r == sourceIllegal) continue;
        // What was taken strictly is legal text: converting it back gives the same units.
        std::vector<From> again;
        size_t used = 0;
        if (run(back, mid, consumed + 8, strictConversion, again, used) != conversionOK) __builtin_trap();
        if (again.size() != consumed || !std::equal(again.begin(), again.end(), in.begin())) __builtin_trap();
    }
}

template <typename T>
std::vector<T> unitsOf(const uint8_t* data, size_t size) {
    std::vector<T> v(size / sizeof(T));
    if (!v.empty()) std::memcpy(v.data(), data, v.size() * sizeof(T));
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace NTandel;
    if (size < 1) return 0;
    const size_t room = data[0];  // 0-255 units of target room
    ++data, --size;

    const std::vector<UTF8> u8(data, data + size);
    const auto u16 = unitsOf<UTF16>(data, size);
    const auto u32 = unitsOf<UTF32>(data, size);
    roundTrip<UTF8, UTF32>(ConvertUTF8toUTF32, ConvertUTF32toUTF8, u8, room);
    roundTrip<UTF8, UTF16>(ConvertUTF8toUTF16, ConvertUTF16toUTF8, u8, room);
    roundTrip<UTF16, UTF32>(ConvertUTF16toUTF32, ConvertUTF32toUTF16, u16, room);
    roundTrip<UTF16, UTF8>(ConvertUTF16toUTF8, ConvertUTF8toUTF16, u16, room);
    roundTrip<UTF32, UTF16>(ConvertUTF32toUTF16, ConvertUTF16toUTF32, u32, room);
    roundTrip<UTF32, UTF8>(ConvertUTF32toUTF8, ConvertUTF8toUTF32, u32, room);
    if (!u8.empty()) isLegalUTF8Sequence(u8.data(), u8.data() + u8.size());

    // The wrapper's own conversions, on the bytes as bounded and as terminated text.
    const tTdString wide = TdTextUtils::NarrowTextToWideString(reinterpret_cast<const char*>(data), size);
    if (wide.size() > TdTextUtils::kMaxUnits) __builtin_trap();
    const std::string narrow(reinterpret_cast<const char*>(data), size);
    if (tTdString(narrow.c_str()) != wide) __builtin_trap();
    std::vector<wchar_t> w(u32.begin(), u32.end());
    w.push_back(0);
    const std::string back = TdTextUtils::WideTextToNarrowString(w.data());
    if (back.size() > TdTextUtils::kMaxUnits) __builtin_trap();
    if (TdTextUtils::WideTextToShortString(w.data()).size() > TdTextUtils::kMaxUnits) __builtin_trap();
    std::vector<uint32_t> raw(u32.begin(), u32.end());
    raw.push_back(0);
    const tTdString viaShort = TdTextUtils::Int32ArrayToTdString(raw.data());
    if (viaShort.size() > TdTextUtils::kMaxUnits) __builtin_trap();
    std::vector<char16_t> s16(u16.begin(), u16.end());
    s16.push_back(0);
    TdTextUtils::ShortTextToWideString(s16.data());

    // The same bytes as a library string body: read within its size, terminator or not.
    void* copy = std::malloc(size ? size : 1);
    if (size) std::memcpy(copy, data, size);
    TdBufferBody body{6, copy, size, &std::malloc, &std::realloc, &std::free};
    TdDynString taken(&body, false);
    if (taken.Text().size() > size / 4) __builtin_trap();
    std::free(copy);
    return 0;
}
