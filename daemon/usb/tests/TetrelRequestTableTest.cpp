// The daemon's list of the unit's requests and the simulated unit's own list name the same requests
// with the same codes: each was written on its own, so a wrong code in either shows here instead of
// passing every test against a simulated unit that shares the mistake.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "daemon/usb/TetrelRequests.h"
#include "platform/usb/sim/SimRequests.h"

namespace {

template <typename Rows>
std::map<std::string, int> byName(const Rows& rows, const char* list) {
    std::map<std::string, int> names;
    std::set<int> codes;
    for (const auto& r : rows) {
        EXPECT_TRUE(names.emplace(r.name, r.code).second) << list << " names " << r.name << " twice";
        EXPECT_TRUE(codes.insert(r.code).second) << list << " gives code " << int(r.code) << " twice";
    }
    return names;
}

TEST(TetrelRequestTables, TheDaemonAndTheSimulatedUnitAgree) {
    const auto daemon = byName(tetrel::kRequests, "the daemon");
    const auto sim = byName(zarn::usb::sim::request::kNamed, "the simulated unit");
    for (const auto& [name, code] : daemon) {
        const auto it = sim.find(name);
        if (it == sim.end()) {
            ADD_FAILURE() << "the simulated unit does not answer " << name << " (" << code << ")";
            continue;
        }
        EXPECT_EQ(it->second, code) << name;
    }
    for (const auto& [name, code] : sim)
        EXPECT_TRUE(daemon.count(name)) << "the daemon does not know " << name << " (" << code << ")";
    // The generic update-mode requests lie outside the unit's own.
    for (const auto& [name, code] : daemon) {
        EXPECT_LT(code, zarn::usb::sim::request::kFirstGeneric) << name;
    }
}

}  // namespace
