// A column block of a routing row: a header (caption, device picture, identify button), the strip of
// column captions naming a device's hardware pairs live, and the routing grid the row hands it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "App/Controllers/shared/OVChannelPairNameController.h"
#include "App/Controllers/shared/OVViewController.h"
#include "App/controls/OVBox.h"
#include "App/controls/OVIdentifyButton.h"
#include "App/controls/OVRoutingGridLabels.h"
#include "App/controls/OVRoutingGridMatrix.h"
#include "App/controls/OVSegmentView.h"

class OVAudioDeviceModel;
class OVAudioChannelModel;
namespace zarn::kit {
class ImageView;
}

// Posted (object: the device) when a block's identify button is clicked.
inline constexpr const char* kOVIdentifyClicked = "ovIdentifyClicked";
// The height every routing column block and row-label column is built with, above its grid.
inline constexpr double kOVRoutingBlockLoadedHeight = 124;

class OVRoutingColumnView : public OVSegmentView {
public:
    using OVSegmentView::OVSegmentView;
};

// A block view with a 6-point dark bar along its top edge.
class OVRoutingDeviceColumnView : public OVRoutingColumnView {
public:
    using OVRoutingColumnView::OVRoutingColumnView;
    static constexpr zarn::kit::Color topBarColor() { return zarn::kit::Color::gray8(76); }
    void drawRect(const zarn::kit::Rect& dirtyRect) override;
};
class OVInputRoutingDeviceColumnView : public OVRoutingDeviceColumnView {
public:
    using OVRoutingDeviceColumnView::OVRoutingDeviceColumnView;
};
class OVOutputRoutingDeviceColumnView : public OVRoutingDeviceColumnView {
public:
    using OVRoutingDeviceColumnView::OVRoutingDeviceColumnView;
};
class OVStandaloneRoutingDeviceColumnView : public OVRoutingDeviceColumnView {
public:
    using OVRoutingDeviceColumnView::OVRoutingDeviceColumnView;
};
class OVInputRoutingMixerColumnView : public OVRoutingColumnView {
public:
    using OVRoutingColumnView::OVRoutingColumnView;
};

class OVRoutingColumnViewController : public OVViewController {
public:
    // Outlets and the grid the row sets.
    std::shared_ptr<OVRoutingGridColumnLabelMatrix> columnLabels;
    std::shared_ptr<OVRoutingGridMatrix> grid;
};

class OVRoutingDeviceColumnViewController : public OVRoutingColumnViewController {
public:
    ~OVRoutingDeviceColumnViewController() override;
    // Shows the device (nil: nothing more): its picture, identify binding, and one live caption per
    // hardware pair of the block's kind.
    void setDevice(const std::shared_ptr<OVAudioDeviceModel>& device);
    std::shared_ptr<OVAudioDeviceModel> selectedDevice() const;
    void setBindings() override;
    void clearBindings() override;
    // Unbinds the button and the captions and detaches the pair names.
    void reset() override;
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;
    // The identify button's action: flips the device's identify state and tells everyone.
    void selectIdentification();

    // The channel lists whose pairs make this kind's columns, in order.
    virtual std::vector<std::vector<std::shared_ptr<OVAudioChannelModel>>> columnChannelLists(OVAudioDeviceModel& device) const;

    // Outlets.
    std::shared_ptr<OVRoutingRowLabelBox> headerLabel;
    std::shared_ptr<zarn::kit::ImageView> deviceImage;
    std::shared_ptr<OVIdentifyButton> identificationButton;
    // Made in setDevice (placed by the input rows only).
    std::shared_ptr<OVRoutingBox> headerBar;
    std::vector<std::shared_ptr<OVChannelPairNameController>> channelPairNames;

private:
    std::weak_ptr<zarn::kit::Object> m_device;
    uint64_t m_deviceGeneration = 0;
};

class OVInputRoutingDeviceColumnViewController : public OVRoutingDeviceColumnViewController {
public:
    static constexpr const char* kNibName = "OVInputRoutingDeviceColumnView";
    std::vector<std::vector<std::shared_ptr<OVAudioChannelModel>>> columnChannelLists(OVAudioDeviceModel& device) const override;
};

class OVOutputRoutingDeviceColumnViewController : public OVRoutingDeviceColumnViewController {
public:
    static constexpr const char* kNibName = "OVOutputRoutingDeviceColumnView";
    std::vector<std::vector<std::shared_ptr<OVAudioChannelModel>>> columnChannelLists(OVAudioDeviceModel& device) const override;
};

class OVStandaloneRoutingDeviceColumnViewController : public OVRoutingDeviceColumnViewController {
public:
    static constexpr const char* kNibName = "OVStandaloneRoutingDeviceColumnView";
    std::vector<std::vector<std::shared_ptr<OVAudioChannelModel>>> columnChannelLists(OVAudioDeviceModel& device) const override;
};

class OVInputRoutingMixerColumnViewController : public OVRoutingColumnViewController {
public:
    static constexpr const char* kNibName = "OVInputRoutingMixerColumnView";
};

// The label column at the left of a routing row: a header caption above numbered name labels on a
// dark background, one per grid row.
class OVRoutingGridRowLabelSegmentView : public OVSegmentView {
public:
    using OVSegmentView::OVSegmentView;
};

class OVRoutingGridRowLabelSegmentViewController : public OVViewController {
public:
    static constexpr const char* kNibName = "OVRoutingGridRowLabelSegmentView";
    // Sizes the column for n rows (k of them at the end without numbers) under a header.
    void configureWithRows(unsigned n, unsigned startingNumber, unsigned hideNumbersForLastRows, bool isStandalone);
    void configureWithRows(unsigned n, unsigned startingNumber, bool isStandalone) {
        configureWithRows(n, startingNumber, 0, isStandalone);
    }

    std::string headerLabel;
    std::shared_ptr<OVRoutingBox> backgroundBox;
    std::shared_ptr<OVRoutingGridRowLabelMatrix> rowMatrix;
    std::shared_ptr<OVRoutingRowLabelBox> headerBox;
};
