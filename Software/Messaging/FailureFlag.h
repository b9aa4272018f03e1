// The link's older result convention: a bool that is true when the call failed.
#pragma once

// Pack, Unpack and the use counter's inc and dec return it; every other status of the link is
// true (or 0) on success.
using FailureFlag = bool;
