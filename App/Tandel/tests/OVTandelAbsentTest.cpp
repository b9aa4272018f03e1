// Without the control-surface library the bridge still builds the device's sections and keeps its
// meter timer, as with the library: only what needs the library (the node, its registrations, the
// values pushed to a surface) is left out, and no tick reads meters on the surface's behalf.
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioModelKeys.h"
#include "App/Model/OVAudioModelSchema.h"
#include "App/Model/tests/FakeModelHardware.h"
#include "App/Model/tests/ModelKeyTables.h"
#include "App/Tandel/OVTandelController.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/objstore/Context.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zarn::tandel {
namespace {

TEST(TandelAbsentTest, WithoutTheLibraryTheSectionsAreBuiltAndTheTimerTicksButNothingIsRegistered) {
    ASSERT_STREQ(std::getenv("ZARN_TANDEL_LIB"), "/nonexistent/libTandel2.so");
    zarn::model::testing::FakeModelHardware hw;
    zarn::model::testing::setKeyTablesForTesting({{"modelUID", "'muid'"}, {"mainOutLevel", "'REl3'"}});
    zarn::kit::Context context(zarn::model::OVAudioModelSchema());
    hw.putString(0x30, kAudioDevicePropertyModelUID, kAudioObjectPropertyScopeGlobal, 0,
                 "AppleUSBAudioDevice:Tesmor | Tetrel");
    auto dev = context.insertAs<OVAudioDeviceModel>("Device");
    dev->initWithID(0x30);
    dev->setPrimitiveValue("mainOutLevel", zarn::kit::Value(10));
    auto& hub = zarn::model::MeterHub::shared();
    {
        OVTandelController controller;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            controller.setDevice(dev);
            EXPECT_FALSE(controller.node().isInitialized());
            EXPECT_EQ(controller.node().GetHandle(), nullptr);
            // The main output's section, then the soft keys and the monitor.
            ASSERT_EQ(controller.tandelOutputProcessorModels().size(), 1u);
            EXPECT_EQ(controller.tandelOtherProcessorModels().size(), 2u);
            for (const auto* models : {&controller.tandelOutputProcessorModels(), &controller.tandelOtherProcessorModels()})
                for (const auto& model : *models) {
                    ASSERT_NE(model->getTandelProcessor(), nullptr);
                    EXPECT_EQ(model->getTandelProcessor()->GetHandle(), nullptr);
                }
            // The timer ticks; a tick reads nothing for a surface that is not there.
            EXPECT_TRUE(controller.isMetering());
            EXPECT_EQ(hub.subscriberCount(), 1u);
            hub.tick();
            EXPECT_EQ(hub.lastTick().subscribersFed, 1u);
            EXPECT_EQ(hub.lastTick().groupsRead, 0u);
            // A change of the device still reaches its section, which has no surface to show it on.
            dev->setPrimitiveValue("mainOutLevel", zarn::kit::Value(20 + i));
            controller.setDevice(nullptr);
            EXPECT_TRUE(controller.tandelOutputProcessorModels().empty());
            EXPECT_TRUE(controller.tandelOtherProcessorModels().empty());
            EXPECT_FALSE(controller.isMetering());
            EXPECT_EQ(hub.subscriberCount(), 0u);
        }
    }
    zarn::model::OVAudioModelKeys::resetForTesting();
}

}  // namespace
}  // namespace zarn::tandel
