// Without the control-surface library the bridge does nothing: no sections, no node, no meter
// reads, and device switches cost nothing.
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioModelKeys.h"
#include "App/Model/OVAudioModelSchema.h"
#include "App/Model/tests/FakeModelHardware.h"
#include "App/Model/tests/ModelKeyTables.h"
#include "App/Tandel/OVTandelController.h"
#include "platform/objstore/Context.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zarn::tandel {
namespace {

TEST(TandelAbsentTest, WithoutTheLibraryTheBridgeBuildsAndReadsNothing) {
    ASSERT_STREQ(std::getenv("ZARN_TANDEL_LIB"), "/nonexistent/libTandel2.so");
    zarn::model::testing::FakeModelHardware hw;
    zarn::model::testing::setKeyTablesForTesting({{"modelUID", "'muid'"}, {"mainOutLevel", "'REl3'"}});
    zarn::kit::Context context(zarn::model::OVAudioModelSchema());
    hw.putString(0x30, "muid", kAudioObjectPropertyScopeGlobal, 0, "AppleUSBAudioDevice:Tesmor | Tetrel");
    auto dev = context.insertAs<OVAudioDeviceModel>("Device");
    dev->initWithID(0x30);
    dev->setPrimitiveValue("mainOutLevel", zarn::kit::Value(10));
    {
        OVTandelController controller;
        for (int i = 0; i < 3; ++i) {
            controller.setDevice(dev);
            EXPECT_FALSE(controller.node().isInitialized());
            EXPECT_TRUE(controller.tandelOutputProcessorModels().empty());
            EXPECT_TRUE(controller.tandelOtherProcessorModels().empty());
            EXPECT_FALSE(controller.isMetering());
            EXPECT_EQ(zarn::model::MeterHub::shared().subscriberCount(), 0u);
            controller.setDevice(nullptr);
        }
    }
    zarn::model::OVAudioModelKeys::resetForTesting();
}

}  // namespace
}  // namespace zarn::tandel
