// The row headers over a scripted model: the unit's picture and the system's name come from the
// device descriptions (read afresh, kept when none matches), the show operations switch their
// parts, the sub-label box frames what it holds, and the three tab backgrounds draw their greys.
#include <gtest/gtest.h>

#include "App/Controllers/shared/OVAnchorViewControllers.h"
#include "App/Controllers/tests/RoutingModelFixture.h"
#include "App/Model/OVUtilities.h"
#include "App/controls/OVBox.h"
#include "App/controls/OVIdentifyButton.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/ImageView.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/testkit/NotificationRecorder.h"
#include "platform/testkit/PixelProbe.h"
#include "platform/testkit/ViewTesting.h"

namespace {

using namespace routingtest;
using zarn::model::OVUtilities;

class AnchorViews : public RoutingModel {
protected:
    void SetUp() override {
        RoutingModel::SetUp();
        Dict unit;
        unit.set("modelUID", Value("AppleUSBAudioDevice:Test"));
        unit.set("name", Value("Test Unit"));
        unit.set("imageName", Value("Tetrel"));
        unit.set("imageType", Value("png"));
        Dict noPicture;
        noPicture.set("modelUID", Value("AppleUSBAudioDevice:Bare"));
        noPicture.set("imageName", Value("NoSuchPicture"));
        OVUtilities::setDeviceDescriptionsForTesting(Value::Array{Value(unit), Value(noPicture)});
    }
    void TearDown() override {
        OVUtilities::setDeviceDescriptionsForTesting(std::nullopt);
        RoutingModel::TearDown();
    }
};

TEST_F(AnchorViews, TheDevicesPictureAndTheSystemsNameComeFromItsDescription) {
    auto unit = device(7);
    auto deviceAnchor = OVViewController::create<OVAnchorDeviceViewController>();
    deviceAnchor->setDevice(unit);
    ASSERT_NE(deviceAnchor->deviceImage, nullptr);
    EXPECT_FALSE(deviceAnchor->deviceImage->image().isNull());
    EXPECT_EQ(deviceAnchor->deviceImage->image().name(), "Tetrel_Anchor.png");
    auto systemAnchor = OVViewController::create<OVAnchorSystemViewController>();
    systemAnchor->systemLabel->setStringValue("as loaded");
    systemAnchor->setSystemDevice(unit);
    EXPECT_EQ(systemAnchor->systemLabel->stringValue(), "Test Unit");
    EXPECT_EQ(systemAnchor->systemImage->image().name(), "Tetrel_Anchor.png");
    // The picture is drawn, centred and inside the header.
    {
        const test::PixelProbe probe = test::probeView(*deviceAnchor->view());
        const Rect p = deviceAnchor->deviceImage->frame();
        EXPECT_NE(probe.at(p.midX(), p.midY()), probe.at(50.5, 100.5));
    }

    // No entry for the model, or an entry whose picture is missing: the picture and the name stay
    // as loaded (a missing file gives no picture).
    auto other = device(8, "AppleUSBAudioDevice:Unknown");
    auto unknown = OVViewController::create<OVAnchorSystemViewController>();
    unknown->systemLabel->setStringValue("as loaded");
    unknown->setSystemDevice(other);
    EXPECT_EQ(unknown->systemLabel->stringValue(), "as loaded");
    EXPECT_TRUE(unknown->systemImage->image().isNull());
    auto bare = OVViewController::create<OVAnchorDeviceViewController>();
    bare->setDevice(device(9, "AppleUSBAudioDevice:Bare"));
    EXPECT_TRUE(bare->deviceImage->image().isNull());

    // Descriptions are read for each header: a changed list is seen by the next one.
    Dict renamed;
    renamed.set("modelUID", Value("AppleUSBAudioDevice:Unknown"));
    renamed.set("name", Value("Renamed"));
    OVUtilities::setDeviceDescriptionsForTesting(Value::Array{Value(renamed)});
    unknown->setSystemDevice(other);
    EXPECT_EQ(unknown->systemLabel->stringValue(), "Renamed");
}

TEST_F(AnchorViews, TheShowOperationsSwitchTheirParts) {
    auto unit = device(7);
    unit->setPrimitiveValue("identify", Value(0));
    auto d = OVViewController::create<OVAnchorDeviceViewController>();
    d->setDevice(unit);
    auto s = OVViewController::create<OVAnchorSystemViewController>();
    s->setSystemDevice(unit);

    // As loaded: picture, identify button and name shown; reset button and chooser hidden; the
    // sub-label shown but empty, so its box frames nothing and is hidden.
    EXPECT_FALSE(d->deviceImage->isHidden());
    EXPECT_FALSE(d->identificationButton->isHidden());
    EXPECT_FALSE(d->isResetButtonShown());
    EXPECT_TRUE(d->subSelector->isHidden());
    EXPECT_TRUE(d->isSubLabelShown());
    EXPECT_TRUE(d->subLabelBox->isHidden());

    d->showSystemIcon(false);
    EXPECT_TRUE(d->deviceImage->isHidden());
    EXPECT_TRUE(d->identificationButton->isHidden());
    EXPECT_FALSE(d->deviceLabel->isHidden());
    s->showSystemIcon(false);
    EXPECT_TRUE(s->systemImage->isHidden());
    EXPECT_TRUE(s->systemLabel->isHidden());
    s->showSystemIcon(true);
    EXPECT_FALSE(s->systemImage->isHidden());
    EXPECT_FALSE(s->systemLabel->isHidden());

    // A sub-label with text shows its box; hiding the label hides both.
    d->setAnchorSubLabel("Mixer 2");
    EXPECT_EQ(d->subLabel->stringValue(), "Mixer 2");
    EXPECT_FALSE(d->subLabelBox->isHidden());
    d->showSubLabel(false);
    EXPECT_TRUE(d->subLabel->isHidden());
    EXPECT_TRUE(d->subLabelBox->isHidden());
    d->showSubLabel(true);
    EXPECT_FALSE(d->subLabelBox->isHidden());
    // The chooser takes the label's place in the box; the device's chooser follows its mixer.
    unit->setPrimitiveValue("mixerID", Value(2));
    const uint32_t mixers[2] = {0, 2};
    d->setMixerSubSelector(Value::bytes(mixers, sizeof mixers));
    d->showSubSelector(true);
    EXPECT_TRUE(d->subLabel->isHidden());
    EXPECT_FALSE(d->subSelector->isHidden());
    EXPECT_TRUE(d->subSelector->isEnabled());
    EXPECT_FALSE(d->subLabelBox->isHidden());
    EXPECT_EQ(d->subSelector->titleOfSelectedItem(), "Mixer 3");
    unit->setValue("mixerID", Value(0));
    EXPECT_EQ(d->subSelector->titleOfSelectedItem(), "Mixer 1");
    d->showSubSelector(false);
    EXPECT_TRUE(d->subSelector->isHidden());
    EXPECT_FALSE(d->subSelector->isEnabled());
    EXPECT_TRUE(d->subLabelBox->isHidden());
    // A system's chooser follows nothing; an empty list leaves it empty.
    s->setMixerSubSelector(Value::bytes(mixers, 0));
    s->showSubSelector(true);
    EXPECT_EQ(s->subSelector->numberOfItems(), 0u);

    // The device's reset button is shown and enabled together; the system's is only shown or hidden,
    // and takes a click once shown.
    d->showResetButton(true);
    EXPECT_TRUE(d->isResetButtonShown());
    EXPECT_TRUE(d->resetButton->isEnabled());
    d->showResetButton(false);
    EXPECT_FALSE(d->resetButton->isEnabled());
    s->showResetButton(false);
    EXPECT_FALSE(s->isResetButtonShown());
    s->showResetButton(true);
    EXPECT_TRUE(s->isResetButtonShown());
    EXPECT_TRUE(s->resetButton->isEnabled());
    test::NotificationRecorder notices;
    s->resetButton->performClick();
    ASSERT_EQ(notices.count(kOVAnchorSegmentViewResetButtonClicked), 1u);
    EXPECT_EQ(notices.notifications().front().object, Value(std::static_pointer_cast<Object>(unit)));
}

TEST_F(AnchorViews, TheTabBackgroundsDrawTheirGreys) {
    auto tabView = std::make_shared<OVAnchorTabView>(Rect{0, 0, 40, 30});
    EXPECT_TRUE(test::probeView(*tabView).near(20.5, 15.5, test::gray(224), 1));
    auto mixer = std::make_shared<OVMixerFlippedView>(Rect{0, 0, 40, 30});
    EXPECT_TRUE(mixer->isFlipped());
    EXPECT_TRUE(test::probeView(*mixer).near(20.5, 15.5, test::gray(224), 1));
    // The anchor column: grey 208 once loaded, behind a document smaller than the column.
    auto column = std::make_shared<OVAnchorSynchronizedScrollView>(Rect{0, 0, 100, 200});
    column->setDocumentView(std::make_shared<OVFlippedView>(Rect{0, 0, 100, 50}));
    EXPECT_FALSE(column->contentView()->backgroundColor().has_value());
    column->awakeFromNib();
    ASSERT_TRUE(column->contentView()->backgroundColor().has_value());
    EXPECT_TRUE(test::probeView(*column).near(50.5, 150.5, test::gray(208), 1));
}

}  // namespace
