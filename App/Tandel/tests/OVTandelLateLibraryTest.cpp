// A control-surface library installed while the panel runs: the controller, made without it, builds
// the device's sections and ticks but registers nothing while it is missing, and at the next device
// it finds the library, makes its node afresh and shows the device on the surface.
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioModelKeys.h"
#include "App/Model/OVAudioModelSchema.h"
#include "App/Model/tests/FakeModelHardware.h"
#include "App/Model/tests/ModelKeyTables.h"
#include "App/Tandel/OVTandelController.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/objstore/Context.h"
#include "platform/runloop/RunLoop.h"
#include "surface/Tandel.h"
#include "surface/tests/TandelDoubleClient.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace zarn::tandel {
namespace {

namespace fs = std::filesystem;
using surfacetest::TandelDouble;
using zarn::kit::Value;

TEST(TandelLateLibraryTest, ALibraryFoundAtALaterDeviceGetsANewNodeAndTheDevicesSections) {
    // The library's place, empty until the library is installed below; named before the first
    // call of the wrapper reads it.
    char folder[] = "/tmp/zarn-tandel-lateXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/libTandel2.so";
    ::setenv("ZARN_TANDEL_LIB", path.c_str(), 1);

    zarn::model::testing::FakeModelHardware hw;
    zarn::model::testing::setKeyTablesForTesting(
        {{"modelUID", "'muid'"}, {"mainOutLevel", "'REl3'"}, {"headPhone1Level", "'REl4'"}, {"micGain", "'REgn'"}});
    zarn::kit::Context context(zarn::model::OVAudioModelSchema());
    hw.putString(0x30, kAudioDevicePropertyModelUID, kAudioObjectPropertyScopeGlobal, 0,
                 "AppleUSBAudioDevice:Tesmor | Tetrel");
    auto dev = context.insertAs<OVAudioDeviceModel>("Device");
    dev->initWithID(0x30);
    dev->setPrimitiveValue("mainOutLevel", Value(10));
    dev->setPrimitiveValue("headPhone1Level", Value(20));
    std::vector<std::shared_ptr<OVAudioChannelModel>> inputs;
    for (UInt32 i = 0; i < 2; ++i) {
        auto c = context.insertAs<OVAudioChannelModel>("Channel");
        c->initWithID(0x30, 0x100000 | (i + 1), true);
        c->setPrimitiveValue("micGain", Value(10));
        inputs.push_back(c);
    }
    dev->setChannelsForKey("analogInChannels", inputs);

    {
        OVTandelController controller;
        controller.setDevice(dev);
        EXPECT_EQ(controller.node().GetHandle(), nullptr);
        EXPECT_FALSE(controller.node().isInitialized());
        EXPECT_EQ(controller.tandelOutputProcessorModels().size(), 2u);
        EXPECT_EQ(controller.tandelOutputProcessorModels()[0]->getTandelProcessor()->GetHandle(), nullptr);
        EXPECT_TRUE(controller.isMetering());
        controller.setDevice(nullptr);

        fs::copy_file(TANDEL_DOUBLE, path);
        TandelDouble& d = TandelDouble::get();
        ASSERT_EQ(TandelDouble::path(), path);
        d.reset();
        controller.setDevice(dev);

        // A node of the library, started, named and registered, with the device's sections.
        void* node = d.find("node");
        ASSERT_NE(node, nullptr) << d.dump();
        EXPECT_EQ(controller.node().GetHandle(), node);
        EXPECT_TRUE(controller.node().isInitialized());
        EXPECT_TRUE(d.nodeRegistered(node));
        EXPECT_EQ(d.persistenceId(node), "consolia");
        EXPECT_EQ(controller.tandelOutputProcessorModels().size(), 2u);
        EXPECT_EQ(controller.tandelInputProcessorModels().size(), 2u);
        EXPECT_EQ(controller.tandelOtherProcessorModels().size(), 2u);
        EXPECT_EQ(d.children(node).size(), 6u) << d.dump();
        EXPECT_TRUE(controller.isMetering());
        // Every call of a node went to the new one: none to a node without a handle.
        char own[32];
        std::snprintf(own, sizeof own, "p:%" PRIxPTR, reinterpret_cast<uintptr_t>(node));
        size_t nodeCalls = 0;
        for (const std::string& line : d.log()) {
            if (line.rfind("TdNode", 0) != 0 || line.rfind("TdNodeConstructor", 0) == 0) continue;
            std::istringstream words(line);
            std::string entry, first;
            words >> entry >> first;
            EXPECT_EQ(first, own) << line;
            ++nodeCalls;
        }
        EXPECT_GT(nodeCalls, 0u);
        EXPECT_EQ(d.counter("calls:TdNodeSetPersistenceID"), 1);
        EXPECT_EQ(d.counter("calls:TandelManagerInitializeV21"), 1);
        controller.setDevice(nullptr);
    }
    zarn::RunLoop::main().drain();
    NTandel::TandelManager::Destroy();
    zarn::model::OVAudioModelKeys::resetForTesting();
    fs::remove_all(folder);
}

}  // namespace
}  // namespace zarn::tandel
