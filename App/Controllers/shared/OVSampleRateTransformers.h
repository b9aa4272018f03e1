// The texts of sample rates, as the clocking pane's pop-up and the system toolbar show them: a rate
// as "44.1 kHz" and back, and a list of rates as a list of texts. Registered once per process
// under "SampleRateValueTransformer" and "SampleRateArrayTransformer".
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/ValueTransformer.h"

// A rate (a number, Hz) inside one of six bands gives its text; any other number the empty text;
// nil stays nil; a value without a number (a list, a record) is logged and shows nothing. Reverse:
// one of the six texts gives its rate; any other text, or none, gives no value, so nothing is
// written (a rate the table does not know never reaches the unit as 0).
class OVSampleRateValueTransformer : public zarn::kit::ValueTransformer {
public:
    static constexpr const char* kName = "SampleRateValueTransformer";

    std::optional<zarn::kit::Value> transform(const zarn::kit::Value& value) const override;
    std::optional<zarn::kit::Value> reverse(const zarn::kit::Value& value) const override;
    bool allowsReverse() const override { return true; }

    // The text of a rate ("" outside the bands).
    static std::string textForRate(double rate);
    // The rate of a text; nullopt for any text but the six.
    static std::optional<double> rateForText(const std::string& text);
    // Registers one under kName unless a transformer has that name.
    static void registerOnce();
};

// An array of rates gives the array of their texts, in order; nil stays nil. Not reversible.
class OVSampleRateArrayTransformer : public zarn::kit::ValueTransformer {
public:
    static constexpr const char* kName = "SampleRateArrayTransformer";

    std::optional<zarn::kit::Value> transform(const zarn::kit::Value& value) const override;

    static void registerOnce();
};
