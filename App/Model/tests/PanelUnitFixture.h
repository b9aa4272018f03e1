// unitsim and hubrunner as processes, and this process pointed at them as the control panel is: the
// run folder, the simulated bus, the panel's bundle identifier, its resources and the driver
// plug-in (HALGATE_PLUGIN, defined by each test target that uses this). What the audio layer's bus
// and main queue are stays with each fixture.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/system/tests/EnvGuard.h"
#include "tests/support/E2E.h"

namespace zarn::model::testing {

class PanelUnitFixture : public zarn::e2e::HubrunnerFixture {
protected:
    void startPanelUnit(std::vector<std::string> simOptions = {}) {
        startSim(std::move(simOptions));
        zarn::e2e::SpawnOptions o;
        o.env["ZARN_USB"] = "sim:" + simSocket();
        startHubrunner(o);
        env.set("ZARN_ROOT", m_Root.path());
        env.set("ZARN_USB", "sim:" + simSocket());
        env.set("ZARN_BUNDLE_ID", "com.zarn.consolia");
        env.set("ZARN_HALGATE", HALGATE_PLUGIN);
        zarn::kit::Bundle::setMainForTesting(zarn::e2e::buildDir() + "/consolia.resources");
        // Named images are looked up there too.
        env.set("ZARN_BUNDLE", zarn::e2e::buildDir() + "/consolia.resources");
    }

    zarn::testing::EnvGuard env;
};

}  // namespace zarn::model::testing
