// The output routing of the simulated unit end to end: unitsim and hubrunner as processes; in this
// process the audio hardware layer, halgate, clientry, the model and the routing tab. A click on a
// grid cell changes the unit's route; a route set by another client shows after the refresh; the
// reset brings back the unit's factory routes; channel names changed by another client reach the
// row labels without a rebuild.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

// The test kit first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

#include "App/Controllers/routing/OVRoutingTabRowViewController.h"
#include "App/Controllers/routing/OVRoutingTabViewControllers.h"
#include "App/Controllers/tests/PanelTabFixture.h"
#include "App/controls/tests/RoutingGridChecks.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVUtilities.h"
#include "platform/appkit/views/Window.h"

namespace {

using namespace std::chrono_literals;
using namespace zarn::kit;

class RoutingE2E : public zarn::model::testing::PanelTabFixture<OVOutputRoutingTabViewController> {
protected:
    // The unit's route source (0-5) of each output pair, from its request log: the last route
    // request (83) per pair since the log was cleared.
    std::map<int, int> routeRequests() {
        std::map<int, int> out;
        for (const std::string& r : requests(83)) {
            std::istringstream f(r);
            std::string value, index, data;
            f >> value >> index >> data;
            out[std::stoi(index, nullptr, 16)] = std::stoi(data, nullptr, 16);
        }
        return out;
    }
    // Another client: a separate process that sets the route of output element `element`, or the
    // unit's prefix.
    void otherClientRoutes(unsigned element, unsigned word) { otherClient({"route", std::to_string(element), std::to_string(word)}); }
    void otherClient(std::vector<std::string> args) { PanelTabFixture::otherClient(ROUTING_CLIENT_HELPER, std::move(args)); }
    // The tab's one row, the unit's, in a window (not filled: the tab keeps its own frame).
    std::shared_ptr<OVOutputRoutingTabRowViewController> showOutputRouting(const std::shared_ptr<OVAudioDeviceModel>& device) {
        window = std::make_shared<Window>(Rect{0, 0, 1000, 600}, BorderlessWindowMask);
        tab = OVViewController::create<OVOutputRoutingTabViewController>();
        window->contentView()->addSubview(tab->view());
        tab->setTabContext(std::make_shared<const std::vector<std::shared_ptr<Object>>>(
            std::vector<std::shared_ptr<Object>>{device}));
        if (tab->rows().size() != 1) return nullptr;
        return rowAs<OVOutputRoutingTabRowViewController>(0);
    }
    std::shared_ptr<OVAudioDeviceModel> unit() {
        const auto units = openUnits(1);
        return units.empty() ? nullptr : units.front();
    }
};

using ovtest::gridChecks;

// The unit's routes line of its state: the source (0-5) of each of its four output pairs.
std::string unitRoutes(const std::string& state) {
    std::istringstream lines(state);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("routes ", 0) == 0) return line.substr(7);
    return "";
}

TEST_F(RoutingE2E, ClicksRouteTheUnitAndOtherClientsChangesShow) {
    auto device = unit();
    ASSERT_NE(device, nullptr);
    auto row = showOutputRouting(device);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->deviceColumns().size(), 1u);
    auto grid = row->deviceColumns()[0]->grid;
    // Four software output pairs and the two mixers' masters feed the unit's four output pairs.
    EXPECT_EQ(row->softwareRows(), 4u);
    EXPECT_EQ(row->mixerRows(), 2u);
    ASSERT_EQ(grid->columnCount(), 4u);
    // The factory routes: pairs 1, 2, 3 from software pairs 1, 2, 3, the phones from pair 1.
    EXPECT_EQ(unitRoutes(sim({"state"})), "0 1 2 0");
    EXPECT_EQ(gridChecks(*grid), (std::vector<std::string>{"1001", "0100", "0010", "0000", "0000", "0000"}));
    EXPECT_EQ(row->rowLabels()->rowMatrix->getLabelViews()[4]->label(), "Mixer 1");

    // Clicks as a user makes them: mixer 1 to output pair 2, software pair 4 to the phones.
    sim({"log", "clear"});
    test::EventScript ev(*window);
    auto cellCentre = [&](unsigned r, unsigned c) {
        return grid->convertPointToView(Point{44.0 * c + 22, 20.0 * (grid->rowCount() - 1 - r) + 10}, nullptr);
    };
    ev.click(cellCentre(4, 1));
    ev.click(cellCentre(3, 3));
    ASSERT_TRUE(pumpUntil([&] { return unitRoutes(sim({"state"})) == "0 4 2 3"; }, 20s)) << sim({"state"});
    EXPECT_EQ(routeRequests(), (std::map<int, int>{{1, 4}, {3, 3}}));
    EXPECT_EQ(gridChecks(*grid), (std::vector<std::string>{"1000", "0000", "0010", "0001", "0100", "0000"}));

    // Another client routes software pair 3 to output pair 1: shown after the refresh, and the
    // old check of that column is gone.
    otherClientRoutes(1, 0x100000 | 5);
    ASSERT_TRUE(pumpUntil([&] { return unitRoutes(sim({"state"})) == "2 4 2 3"; }, 20s)) << sim({"state"});
    row->updateRoutingFromModel(true);
    EXPECT_EQ(gridChecks(*grid), (std::vector<std::string>{"0000", "0000", "1010", "0001", "0100", "0000"}));

    // The reset brings the factory routes back, and the rows show them.
    NotificationCenter::defaultCenter().post(kOVAnchorSegmentViewResetButtonClicked, Value(device->systemDevice()));
    ASSERT_TRUE(pumpUntil([&] { return unitRoutes(sim({"state"})) == "0 1 2 0"; }, 20s)) << sim({"state"});
    row->updateRoutingFromModel(true);
    EXPECT_EQ(gridChecks(*grid), (std::vector<std::string>{"1001", "0100", "0010", "0000", "0000", "0000"}));

    // The unit's prefix begins every channel name; another client changes it through the daemon,
    // and the row labels follow without a rebuild.
    const auto labels = row->rowLabels()->rowMatrix->getLabelViews();
    ASSERT_GE(labels.size(), 1u);
    const std::string before = labels[0]->label();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.front(), 'A');
    const auto blocks = row->deviceColumns();
    otherClient({"prefix", "C"});
    ASSERT_TRUE(pumpUntil([&] { return labels[0]->label() != before; }, 20s)) << labels[0]->label();
    EXPECT_EQ(labels[0]->label().front(), 'C');
    EXPECT_EQ(labels[0]->label(), row->rowPairNames()[0]->channelPairName());
    EXPECT_EQ(tab->rows()[0], row);
    EXPECT_EQ(row->rowLabels()->rowMatrix->getLabelViews(), labels);
    EXPECT_EQ(row->deviceColumns(), blocks);
}

}  // namespace
