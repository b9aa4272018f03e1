// Visibility of the link library's symbols: hidden by default, ZARN_LINK_EXPORT for what a carrier re-exports.
#pragma once

// The library is compiled with hidden visibility so that each carrier (daemon, framework, plug-in)
// keeps its own private copy of the link. Only the catalogue, the value translators, the meter
// record helpers, the name printers, initializeMessagingSystem and the lock utilities are marked:
// the framework re-exports those unchanged.
#define ZARN_LINK_EXPORT __attribute__((visibility("default")))
