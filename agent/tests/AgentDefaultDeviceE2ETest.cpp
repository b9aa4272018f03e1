// The default-device offer with a sound server (a private PulseAudio the test starts, whose sink
// and source carry the simulated unit's USB identity): the agent offers the unit once, and
// accepting makes the server's default sink and source the unit's.
#include "agent/tests/AgentUnitSupport.h"

#include "platform/pulse/PulseDefaultDevices.h"
#include "tests/support/PulseServer.h"

#include <gtest/gtest.h>

namespace traymate::testing {
namespace {

using zarn::e2e::PulseServer;

class AgentDefaultDevice : public AgentUnitFixture {};

TEST_F(AgentDefaultDevice, TheOfferedUnitBecomesTheServersDefaultSinkAndSource) {
    if (!PulseServer::available()) GTEST_SKIP() << PulseServer::program() << " is not installed";
    std::string error;
    auto server = PulseServer::start(m_Root.at("sound"),
                                     {{"builtin", false, "", "", ""},
                                      {"unit_out", false, "0b0f", "2011", "Zarn_Tetrel_SIM0001"},
                                      {"builtin_in", true, "", "", ""},
                                      {"unit_in", true, "0b0f", "2011", "Zarn_Tetrel_SIM0001"}},
                                     &error);
    ASSERT_TRUE(server) << error;
    env.set("PULSE_SERVER", server->address());
    auto backend = zarn::pulse::PulseDefaultDevices::connect(std::chrono::seconds(10), &error);
    ASSERT_TRUE(backend) << error;
    zarn::hal::HalHost::instance().setDefaultDeviceBackend(backend);

    launch();
    DefaultInputOutputController& offer = delegate->defaultInputOutputController();
    ASSERT_TRUE(pumpUntil([&] { return offer.defaultInputOutputPanel().isVisible(); }));
    EXPECT_EQ(offer.defaultInputOutputMessage().stringValue(),
              "Would you like to choose " + unit()->name() + " for computer sound input and output?");
    EXPECT_NE(unit()->name().find("Tetrel"), std::string::npos);
    offer.buttonPressed(DefaultInputOutputController::kAccept);
    EXPECT_FALSE(offer.defaultInputOutputPanel().isVisible());
    EXPECT_EQ(server->defaultSink(), "unit_out");
    EXPECT_EQ(server->defaultSource(), "unit_in");

    // The unit leaves and comes back: both defaults are its own now, and it was asked once.
    sim({"unplug"});
    ASSERT_TRUE(pumpUntil([&] { return !unit(); }));
    sim({"plug"});
    ASSERT_TRUE(pumpUntil([&] { return unit() != nullptr; }, std::chrono::seconds(60)));
    pumpUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_FALSE(offer.defaultInputOutputPanel().isVisible());
    zarn::hal::HalHost::instance().setDefaultDeviceBackend(nullptr);
}

}  // namespace
}  // namespace traymate::testing
