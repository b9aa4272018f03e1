// Formatters: the text a field shows for a value, the value a typed text stands for, and whether a
// partly typed text may stand in the field at all.
#pragma once

#include "platform/foundation/Object.h"

#include <algorithm>
#include <optional>
#include <string>

namespace zarn::kit {

class Formatter : public Object {
public:
    // The text shown for `v`.
    virtual std::string stringForObjectValue(const Value& v) const;
    // The value `text` stands for; false (with `error` set when given) when it stands for none.
    virtual bool getObjectValue(Value& out, const std::string& text, std::string* error) const;
    // Whether `partial` (the whole text after a keystroke) may stand in the field. A false answer
    // refuses the keystroke; a false answer with `newString` set replaces the text by it.
    virtual bool isPartialStringValid(const std::string& partial, std::string* newString, std::string* error) const;
};

// Numbers with a fixed number of fraction digits, an optional range and a zero symbol. Minus
// infinity shows as "-∞" and plus infinity as "+∞"; both read back.
class NumberFormatter : public Formatter {
public:
    NumberFormatter() = default;

    std::string stringForObjectValue(const Value& v) const override;
    // Empty text stands for no value (Nil). Out of range or not a number: false.
    bool getObjectValue(Value& out, const std::string& text, std::string* error) const override;
    // With partial-string validation on: a text that can still grow into a number the formatter
    // accepts (sign, digits, one decimal separator when floats are allowed). Off: everything.
    bool isPartialStringValid(const std::string& partial, std::string* newString, std::string* error) const override;

    // Nil = no limit.
    const Value& minimum() const { return m_minimum; }
    void setMinimum(Value v) { m_minimum = std::move(v); }
    const Value& maximum() const { return m_maximum; }
    void setMaximum(Value v) { m_maximum = std::move(v); }
    // Shown for an exact zero when not empty.
    const std::string& zeroSymbol() const { return m_zeroSymbol; }
    void setZeroSymbol(std::string s) { m_zeroSymbol = std::move(s); }
    // Patterns such as "##.#" and "-#.#": the text around the digits is the sign's prefix and suffix.
    const std::string& positiveFormat() const { return m_positiveFormat; }
    void setPositiveFormat(std::string f) { m_positiveFormat = std::move(f); }
    const std::string& negativeFormat() const { return m_negativeFormat; }
    void setNegativeFormat(std::string f) { m_negativeFormat = std::move(f); }
    int minimumIntegerDigits() const { return m_minInt; }
    void setMinimumIntegerDigits(int n) { m_minInt = std::max(0, n); }
    int maximumIntegerDigits() const { return m_maxInt; }
    void setMaximumIntegerDigits(int n) { m_maxInt = std::max(0, n); }
    int minimumFractionDigits() const { return m_minFrac; }
    void setMinimumFractionDigits(int n) { m_minFrac = std::clamp(n, 0, 15); }
    int maximumFractionDigits() const { return m_maxFrac; }
    void setMaximumFractionDigits(int n) { m_maxFrac = std::clamp(n, 0, 15); }
    bool allowsFloats() const { return m_allowsFloats; }
    void setAllowsFloats(bool a) { m_allowsFloats = a; }
    bool isPartialStringValidationEnabled() const { return m_partialValidation; }
    void setPartialStringValidationEnabled(bool e) { m_partialValidation = e; }

    static constexpr const char* kMinusInfinity = "-∞";
    static constexpr const char* kPlusInfinity = "+∞";

private:
    Value m_minimum;
    Value m_maximum;
    std::string m_zeroSymbol;
    std::string m_positiveFormat;
    std::string m_negativeFormat;
    int m_minInt = 1;
    int m_maxInt = 42;
    int m_minFrac = 0;
    int m_maxFrac = 0;
    bool m_allowsFloats = true;
    bool m_partialValidation = false;
};

}  // namespace zarn::kit
