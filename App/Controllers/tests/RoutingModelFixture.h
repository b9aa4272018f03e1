// Model objects for the routing views' tests: devices and channels of the model over a scripted
// hardware, routes set on the model or answered by the "unit", and grid clicks as a user makes them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "App/Controllers/routing/OVRoutingTabRowViewController.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioModelKeys.h"
#include "App/Model/OVAudioModelSchema.h"
#include "App/Model/tests/FakeModelHardware.h"
#include "App/controls/tests/RoutingGridChecks.h"
#include "App/Model/tests/ModelKeyTables.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/objstore/Context.h"

namespace routingtest {

using namespace zarn::kit;
using zarn::model::OVAudioModelKeys;
using zarn::model::testing::FakeModelHardware;
using zarn::model::testing::Write;
using Channels = std::vector<std::shared_ptr<OVAudioChannelModel>>;

inline constexpr UInt32 kGlob = kAudioObjectPropertyScopeGlobal;

inline std::vector<uint8_t> routeBytes(UInt64 id, UInt64 element) {
    std::vector<uint8_t> b(16);
    std::memcpy(b.data(), &id, 8);
    std::memcpy(b.data() + 8, &element, 8);
    return b;
}

using ovtest::gridChecks;

class RoutingModel : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::model::testing::setKeyTablesForTesting(
            {{"routing", "'REsA'"}, {"modelUID", "'muid'"}, {"identify", "'REid'"}, {"prefix", "'REpx'"}});
        context = std::make_unique<Context>(zarn::model::OVAudioModelSchema());
    }
    void TearDown() override {
        context.reset();
        OVAudioModelKeys::resetForTesting();
    }

    std::shared_ptr<OVAudioDeviceModel> device(UInt64 id, const char* modelUID = "AppleUSBAudioDevice:Test") {
        hw.putString(id, kAudioDevicePropertyModelUID, kGlob, 0, modelUID);
        auto d = context->insertAs<OVAudioDeviceModel>("Device");
        d->initWithID(id);
        return d;
    }
    // n channels of a device named "<name> <i+1>", routing indexes from `firstIndex`, routes known.
    Channels channels(const std::shared_ptr<OVAudioDeviceModel>& d, int n, bool input, const std::string& name,
                      UInt32 firstIndex, UInt32 firstElement = 1) {
        Channels out;
        for (int i = 0; i < n; ++i) {
            auto c = context->insertAs<OVAudioChannelModel>("Channel");
            c->initWithID(d->audioObjectID(), firstElement + UInt32(i), input);
            c->setPrimitiveValue("elementName", Value(name + " " + std::to_string(i + 1)));
            c->setPrimitiveValue("routingIndex", Value(firstIndex + UInt32(i)));
            // A channel's own index differs from its routing index, as on several models: routes
            // are written and matched by the routing index.
            c->setPrimitiveValue("index", Value(firstIndex + UInt32(i) + 1000));
            c->setRoutingNeedsHWUpdate(false);
            out.push_back(c);
        }
        return out;
    }
    static void route(const std::shared_ptr<OVAudioChannelModel>& c, UInt64 id, UInt64 element) {
        c->setRoutingNeedsHWUpdate(false);
        c->setPrimitiveValue("routing", Value::bytes(routeBytes(id, element).data(), 16));
    }
    // What the unit answers for a channel's route from now on.
    void unitRoutes(const std::shared_ptr<OVAudioChannelModel>& c, UInt64 id, UInt64 element) {
        for (UInt32 scope : {kGlob, c->audioObjectScope()})
            hw.putBytes(c->audioObjectID(), kBrevantPropertyRouting, scope, c->audioObjectElement(),
                        routeBytes(id, element));
    }
    static void put(const std::shared_ptr<OVAudioDeviceModel>& d, const char* key, const Channels& c) {
        d->setChannelsForKey(key, c);
    }
    static std::shared_ptr<OVRoutingGridCellLocation> at(const std::shared_ptr<OVRoutingGridMatrix>& g, unsigned row,
                                                          unsigned column) {
        return std::make_shared<OVRoutingGridCellLocation>(Point{double(row), double(column)}, g);
    }
    // Clicks a cell as a user would: the cell checks itself and its grid tells the rows.
    static void click(const std::shared_ptr<OVRoutingGridMatrix>& g, unsigned row, unsigned column) {
        OVRoutingGridCell* cell = g->cellAtDisplayRow(row, column);
        ASSERT_NE(cell, nullptr);
        cell->setOn(true);
        NotificationCenter::defaultCenter().post(kOVRoutingGridCellClicked, Value(cell->shared_from_this()));
    }
    std::vector<Write> writesTo(UInt32 sel) const {
        std::vector<Write> out;
        for (const auto& w : hw.writes)
            if (w.key.selector == sel) out.push_back(w);
        return out;
    }

    FakeModelHardware hw;
    std::unique_ptr<Context> context;
};

}  // namespace routingtest
