// The toolkit's tray icon behind StatusItem.
#pragma once

namespace zarn::kit::qt {

// Later status items show as tray icons (where the desktop has a tray).
void installStatusItemBackend();

}  // namespace zarn::kit::qt
