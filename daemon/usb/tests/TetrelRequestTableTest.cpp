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

// Both lists name the unit's command set and nothing else: a request added to both at once (the
// table test above cannot see it) would be sent to a real unit, where its code may mean anything.
TEST(TetrelRequestTables, BothNameTheUnitsCommandSetAndNoOtherRequest) {
    const std::set<int> commandSet = {
        16,  17,  19,  20,  21,  22,  24,  31,  32,  33,  34,  35,  37,  38,  39,  40,  41,  42,  43,  48,  49,
        51,  52,  53,  54,  59,  61,  62,  64,  66,  67,  68,  69,  70,  71,  73,  74,  75,  76,  77,  78,  79,
        80,  81,  82,  83,  84,  85,  162, 166, 171, 173, 176, 177, 178, 182, 185, 186, 208, 216, 217, 218, 220};
    std::set<int> daemon, sim;
    for (const auto& r : tetrel::kRequests) daemon.insert(r.code);
    for (const auto& r : zarn::usb::sim::request::kNamed) sim.insert(r.code);
    EXPECT_EQ(daemon, commandSet);
    EXPECT_EQ(sim, commandSet);
}

}  // namespace
