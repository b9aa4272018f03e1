// The text commands of unitsim's control interface: front panel, plugging, meters, faults, log.
#pragma once

#include <string>

#include "platform/usb/sim/SimUsbBus.h"

namespace zarn::usb::sim {

struct CommandResult {
    bool ok = false;
    std::string text;   // the answer, or the error
};

// Runs one command line on `bus`. "unit N ..." addresses unit N (from 1); the default is unit 1.
CommandResult runCommand(SimUsbBus& bus, const std::string& line);

// The command list with arguments (the answer of "help").
std::string commandHelp();

}  // namespace zarn::usb::sim
