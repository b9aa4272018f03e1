// The process's bundle identifier ("com.zarn.consolia", ...): what the daemon's fan-out uses to
// decide which clients hear private selectors.
#pragma once

#include "platform/cf/CF.h"

#include <string>

namespace zarn::bundle {

// Thread-safe. Set in code by an application (before it opens its link to the daemon); an empty
// string clears it.
void SetIdentifier(const std::string& identifier);
// The identifier set in code, else ZARN_BUNDLE_ID, else "".
std::string Identifier();
// The same as a new string (caller releases), or NULL when empty.
CFStringRef CopyIdentifier();

}  // namespace zarn::bundle
