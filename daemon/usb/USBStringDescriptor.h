// Reading and decoding a unit's USB string descriptors (product name, serial number).
#pragma once

#include <cstdint>
#include <string>

#include "daemon/usb/OrvUSB.h"

// Decodes a string descriptor reply [bLength, 3, UTF-16LE characters...] of `lenDone` bytes into
// UTF-8. Only bytes both inside bLength and actually received are used; an odd trailing byte is
// dropped; the text ends at the first NUL character; a lone surrogate becomes U+FFFD. bLength 0
// or 1 gives the empty text. False (text untouched) when fewer than 2 bytes arrived or the type
// is not 3.
[[nodiscard]] bool DecodeUSBStringDescriptor(const uint8_t* bytes, uint64_t lenDone, std::string* text);

// GET_DESCRIPTOR of string `index` in US English (wLength 256) through `usb`. Index 0 means the
// unit has no such string: the empty text and success, without a request. On failure the text
// is untouched: the transfer's status, or kIOReturnUnderrun for a malformed reply.
zarn::usb::IOReturn ReadUSBStringDescriptor(OrvUSB& usb, uint8_t index, std::string* text);
