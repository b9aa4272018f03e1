/*
 * Sample rates become menu texts and back through one table of bands, used in both directions. A
 * measured rate may drift within its band and still get the text, while the way back yields the
 * nominal rate: 44056 becomes "44.1 kHz", which returns as 44100. The array transformer runs the
 * single-value one over a list, and each transformer is registered under its own kName unless that
 * name is taken.
 */
#include "App/Controllers/shared/OVSampleRateTransformers.h"

#include <cmath>

#include "platform/foundation/Log.h"

using namespace zarn::kit;

namespace {

struct Band {
    double low, high;  // open bounds
    const char* text;
    double rate;
};

// The bands must not overlap, since the first match wins.
constexpr Band kBands[] = {
    {43000, 45000, "44.1 kHz", 44100.0},   {47000, 49000, "48 kHz", 48000.0},
    {87000, 89000, "88.2 kHz", 88200.0},   {95000, 97000, "96 kHz", 96000.0},
    {175000, 178000, "176.4 kHz", 176400.0}, {190000, 194000, "192 kHz", 192000.0},
};

// A value that carries no number at all (a list, a record, an object, data).
bool hasNoNumber(const Value& v) { return !v.isNumber() && !v.isString(); }

}  // namespace

// A rate on a bound or between bands gives an empty text: 43000 and 46000 both do.
std::string OVSampleRateValueTransformer::textForRate(double rate) {
    for (const Band& b : kBands)
        if (rate > b.low && rate < b.high) return b.text;
    return "";
}

std::optional<double> OVSampleRateValueTransformer::rateForText(const std::string& text) {
    for (const Band& b : kBands)
        if (text == b.text) return b.rate;
    return std::nullopt;
}

std::optional<Value> OVSampleRateValueTransformer::transform(const Value& value) const {
    if (value.isNilOrNull()) return Value();
    if (hasNoNumber(value)) {
        Log::format("Value (%s) does not respond to -floatValue.", value.describe().c_str());
        return Value();
    }
    return Value(textForRate(value.doubleValue()));
}

std::optional<Value> OVSampleRateValueTransformer::reverse(const Value& value) const {
    // No text chosen writes no rate.
    if (value.isNilOrNull()) return std::nullopt;
    const std::optional<double> rate = rateForText(value.stringValue());
    // The empty text of an unlisted rate matches no band either, so it yields no value instead of
    // a zero rate.
    if (!rate) return std::nullopt;
    return Value(*rate);
}

void OVSampleRateValueTransformer::registerOnce() {
    if (!ValueTransformer::named(kName))
        ValueTransformer::registerNamed(kName, std::make_shared<OVSampleRateValueTransformer>());
}

std::optional<Value> OVSampleRateArrayTransformer::transform(const Value& value) const {
    if (value.isNilOrNull()) return Value();
    if (!value.isArray()) {
        Log::format("Value (%s) is not a kind of NSArray", value.describe().c_str());
        return Value();
    }
    const OVSampleRateValueTransformer each;
    Value::Array texts;
    for (const Value& v : value.asArray()) {
        const std::optional<Value> t = each.transform(v);
        // An element without a text still takes a place, so positions match the source list:
        // 44100, 50000 gives "44.1 kHz", "".
        texts.push_back(t && t->isString() ? *t : Value(""));
    }
    return Value(std::move(texts));
}

void OVSampleRateArrayTransformer::registerOnce() {
    if (!ValueTransformer::named(kName))
        ValueTransformer::registerNamed(kName, std::make_shared<OVSampleRateArrayTransformer>());
}
