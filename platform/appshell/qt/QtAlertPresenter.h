// The applications' alert presenter: the toolkit's message box, plain text only.
#pragma once

#include "platform/system/Alerts.h"

#include <memory>

namespace zarn::kit::qt {

// Alerts run as modal message boxes (timers and the main queue keep running meanwhile); an alert
// raised on another thread is shown on the main thread while its thread waits (released, with the
// cancel response, when the main queue stops). Sheets are window-modal and answer when clicked.
// Notices show without waiting. A time-out ends an alert with the cancel response.
std::shared_ptr<zarn::alerts::AlertPresenter> makeAlertPresenter();

}  // namespace zarn::kit::qt
