// The number formatter of the panel's editable numeric fields: while the user types it lets a
// text stand only when it holds nothing but the legal characters, lies within the formatter's
// minimum and maximum and has at most one decimal place.
#pragma once

#include <string>

#include "platform/appkit/controls/Formatter.h"

class OVNumberFormatter : public zarn::kit::NumberFormatter {
public:
    // Partial-string validation is on from the start (and again after loading from a nib).
    OVNumberFormatter();
    void awakeFromNib() override;

    // The characters a typed text may consist of (UTF-8).
    const std::string& legalCharacters() const { return m_legalCharacters; }
    void setLegalCharacters(std::string chars) { m_legalCharacters = std::move(chars); }

    // The panel's level read-outs in dB: "1234567890.-" may be typed, zero shows as "0", whole
    // numbers of at most two digits, at most 6 dB and, `withMinimum`, at least -48 dB.
    void setUpLevelReadout(bool withMinimum);

    // A rejected text simply leaves the field as it was: no replacement, no error text. An
    // unset limit does not restrict.
    bool isPartialStringValid(const std::string& partial, std::string* newString,
                              std::string* error) const override;

private:
    std::string m_legalCharacters;
};
