// The device sidebar: an outline of the attached systems, their devices and peripherals built from
// the model tree under the rule file "sidebarNodeDescriptionsZarn.plist"; it owns the user's device
// selection, the lists of all devices and peripherals, and the halos that show which group a tab
// acts on. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Controllers/shared/OVViewController.h"
#include "App/controls/OVSidebarOutlineView.h"
#include "platform/appkit/controls/Box.h"
#include "platform/appkit/controls/TreeController.h"
#include "platform/appkit/graphics/Image.h"

// One node of the outline: the represented object (a device model, or Null for a group) with the
// display attributes copied from its description.
class OVSidebarViewNode : public zarn::kit::Object {
    KV_CLASS(OVSidebarViewNode, zarn::kit::Object)
public:
    explicit OVSidebarViewNode(zarn::kit::Value represented = zarn::kit::Value::null())
        : m_represented(std::move(represented)) {}

    const zarn::kit::Value& representedObject() const { return m_represented; }
    std::string name() const { return m_name; }
    void setName(std::string n) { m_name = std::move(n); }
    bool isSelectable() const { return m_isSelectable; }
    void setIsSelectable(bool b) { m_isSelectable = b; }
    bool isPeripheral() const { return m_isPeripheral; }
    void setIsPeripheral(bool b) { m_isPeripheral = b; }
    double fontSize() const { return m_fontSize; }
    void setFontSize(double s) { m_fontSize = s; }
    std::string fontColor() const { return m_fontColor; }
    void setFontColor(std::string c) { m_fontColor = std::move(c); }
    bool showIcon() const { return m_showIcon; }
    void setShowIcon(bool b) { m_showIcon = b; }
    const zarn::kit::Image& deviceIcon() const { return m_deviceIcon; }
    void setDeviceIcon(zarn::kit::Image i) { m_deviceIcon = std::move(i); }
    const std::shared_ptr<zarn::kit::Box>& haloBox() const { return m_haloBox; }
    void setHaloBox(std::shared_ptr<zarn::kit::Box> b) { m_haloBox = std::move(b); }

    // The child nodes (the tree controller reads them as "children").
    std::vector<std::shared_ptr<OVSidebarViewNode>>& childNodes() { return m_children; }
    zarn::kit::Value children() const;
    OVSidebarViewNode* parentNode() const { return m_parent; }
    void setParentNode(OVSidebarViewNode* p) { m_parent = p; }
    bool isLeaf() const { return m_children.empty(); }

private:
    zarn::kit::Value m_represented;
    std::string m_name;
    bool m_isSelectable = false;
    bool m_isPeripheral = false;
    double m_fontSize = 0;
    std::string m_fontColor;
    bool m_showIcon = false;
    zarn::kit::Image m_deviceIcon;
    std::shared_ptr<zarn::kit::Box> m_haloBox;
    std::vector<std::shared_ptr<OVSidebarViewNode>> m_children;
    OVSidebarViewNode* m_parent = nullptr;
};

class OVSidebarViewController : public OVViewController, public zarn::kit::OutlineViewDelegate {
public:
    static constexpr const char* kNibName = "OVSidebarView";
    using ObjectRef = std::shared_ptr<zarn::kit::Object>;
    using Objects = std::vector<ObjectRef>;
    using DeviceArray = std::shared_ptr<const Objects>;

    OVSidebarViewController();
    void awakeFromNib() override;

    // Rebuilds the device list from `root` (an empty list for null).
    void setRootDevice(const ObjectRef& root);
    ObjectRef rootDevice() const { return m_rootDevice.lock(); }
    // Clears the selection, then selects the first selectable device node in outline order.
    void setDefaultSelection();
    // The selected represented objects, in row order (a group's is Null, kept as a null pointer).
    DeviceArray selectedDevices() const { return m_selectedDevices; }
    void setSelectedDevices(const Objects& devices);
    // Null before the first build with devices (and after a release).
    DeviceArray allDevices() const { return m_allDevices; }
    DeviceArray allPeripherals() const { return m_allPeripherals; }
    bool hasOrvaneDevices() const;
    bool hasOrvanePeripheralDevices() const;
    // 0 devices, 1 routing devices, 2 systems, 3 keep the scope; then the halos follow the selection.
    void setDeviceSelectionScope(long scope);
    long deviceSelectionScope() const { return m_scope; }

    // The selection changes made in the outline reach this (the document controller's
    // selectedDevicesChanged); only for a selection that is not empty.
    void setSelectionChangedHandler(std::function<void()> handler) { m_onSelectionChanged = std::move(handler); }

    const std::vector<std::shared_ptr<OVSidebarViewNode>>& deviceNodes() const { return m_deviceNodes; }
    const std::shared_ptr<OVSidebarOutlineView>& outlineView() const { return m_outline; }
    const std::shared_ptr<zarn::kit::TreeController>& treeController() const { return m_tree; }

    // Tests and the rule files: descriptions to use instead of the bundle's.
    void setNodeDescriptions(zarn::kit::Value::Array d) { m_nodeDescriptions = std::move(d); }
    void setDeviceDescriptions(zarn::kit::Value::Array d) { m_deviceDescriptions = std::move(d); }

    // Outline delegate.
    bool shouldSelectItem(zarn::kit::OutlineView& view, const zarn::kit::Value& item) override;
    void willDisplayCell(zarn::kit::OutlineView& view, zarn::kit::Cell& cell, const zarn::kit::Value& item) override;
    void selectionIsChanging(zarn::kit::OutlineView& view) override;
    void selectionDidChange(zarn::kit::OutlineView& view) override;

    // Outlets (the nib sets them).
    std::shared_ptr<OVSidebarOutlineView> m_outline;
    std::shared_ptr<zarn::kit::TreeController> m_tree;

private:
    std::vector<std::shared_ptr<OVSidebarViewNode>> createNodesWithDescription(const zarn::kit::Dict& description,
                                                                                const Objects& objects);
    void createDeviceList();
    void releaseDeviceList();
    void generateSelectionHalos();
    bool findFirstSelectableDevice(OVSidebarViewNode& node, const zarn::kit::IndexPath& path);
    void selectionChanged(bool fromOutline);
    void hideHalos();
    zarn::kit::Image iconFor(const zarn::kit::Dict& description, const ObjectRef& device);

    zarn::kit::WeakRef<zarn::kit::Object> m_rootDevice;
    zarn::kit::Value::Array m_nodeDescriptions;
    zarn::kit::Value::Array m_deviceDescriptions;
    long m_scope = 0;
    std::vector<std::shared_ptr<OVSidebarViewNode>> m_deviceNodes;
    DeviceArray m_selectedDevices, m_allDevices, m_allPeripherals;
    std::vector<std::shared_ptr<zarn::kit::Box>> m_halos;
    std::function<void()> m_onSelectionChanged;
    bool m_settingSelection = false;
};
