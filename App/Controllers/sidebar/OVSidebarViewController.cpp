/*
 * Builds the sidebar's device tree from plist descriptions and turns the selected rows into a list
 * of devices. setRootDevice drops the old tree, makes nodes by matching the descriptions against
 * the owned objects level by level, hands them to the tree controller and then lays out the halo
 * boxes by the outline's rows. A selection made by the user or by code goes through
 * selectionChanged, which rebuilds the selected list and shows the halos. The flag
 * m_settingSelection marks changes made by code, so that they do not reach the callback as the
 * user's.
 */
#include "App/Controllers/sidebar/OVSidebarViewController.h"

#include <algorithm>
#include <set>

#include "App/Model/OVUtilities.h"
#include "App/controls/OVUtilitiesViews.h"
#include "App/controls/OVFlippedView.h"
#include "App/controls/OVSidebarListCell.h"
#include "platform/appkit/views/NibRegistry.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Predicate.h"

using namespace zarn::kit;
using zarn::model::OVUtilities;

// The nib builder below hands "children" to the tree controller and "name" to the outline as key
// paths, so these keys have to stay in step with it.
KV_TABLE(OVSidebarViewNode) {
    KV_GETTER(name, name);
    KV_GETTER(children, children);
    KV_GETTER(isSelectable, isSelectable);
    KV_GETTER(isPeripheral, isPeripheral);
}

Value OVSidebarViewNode::children() const {
    Value::Array out;
    for (const auto& c : m_children) out.push_back(Value(c));
    return Value(std::move(out));
}

namespace {

// A missing or null key counts as false.
bool boolOf(const Dict& d, const char* key) {
    const Value v = d.get(key);
    return !v.isNilOrNull() && v.boolValue();
}

std::string stringOf(const Dict& d, const char* key) {
    const Value v = d.get(key);
    return v.isString() ? v.asString() : std::string();
}

OVSidebarViewController::DeviceArray appended(const OVSidebarViewController::DeviceArray& list,
                                              const OVSidebarViewController::ObjectRef& o) {
    // Copies the list and adds to the copy, so an array already handed out stays as it was; a null
    // list counts as empty.
    auto next = std::make_shared<OVSidebarViewController::Objects>(list ? *list : OVSidebarViewController::Objects{});
    next->push_back(o);
    return next;
}

// A null object, or one whose "ownedObjects" is not an array, gives an empty list; entries that
// are not objects are dropped.
OVSidebarViewController::Objects ownedObjectsOf(const OVSidebarViewController::ObjectRef& o) {
    OVSidebarViewController::Objects out;
    if (!o) return out;
    const Value owned = o->valueForKey("ownedObjects");
    if (!owned.isArray()) return out;
    for (const auto& v : owned.asArray())
        if (v.isObject()) out.push_back(v.asObject());
    return out;
}

std::shared_ptr<OVSidebarViewNode> nodeOf(const Value& item) {
    return item.isObject() ? std::dynamic_pointer_cast<OVSidebarViewNode>(item.asObject()) : nullptr;
}

// Every node of the tree under `nodes`, depth first, parents first (the outline's row order).
void flatten(const std::vector<std::shared_ptr<OVSidebarViewNode>>& nodes,
             std::vector<std::shared_ptr<OVSidebarViewNode>>& out) {
    for (const auto& n : nodes) {
        out.push_back(n);
        flatten(n->childNodes(), out);
    }
}

// Counts the node itself: a leaf gives 1, a node with two leaves 3.
size_t subtreeSize(OVSidebarViewNode& node) {
    // Each distinct node once, whatever the shape of the tree.
    std::set<const OVSidebarViewNode*> seen;
    std::vector<OVSidebarViewNode*> stack{&node};
    while (!stack.empty()) {
        OVSidebarViewNode* n = stack.back();
        stack.pop_back();
        // A node met a second time is not expanded again, so the loop ends even if nodes are
        // shared.
        if (!seen.insert(n).second) continue;
        for (const auto& c : n->childNodes()) stack.push_back(c.get());
    }
    return seen.size();
}

bool hasPeripherals(const std::vector<std::shared_ptr<OVSidebarViewNode>>& nodes) {
    for (const auto& n : nodes) {
        if (n->isPeripheral()) return true;
        if (!n->isLeaf() && hasPeripherals(n->childNodes())) return true;
    }
    return false;
}

// The constant exists for its initializer, which registers the builder while the program's globals
// are set up.
const bool registered = [] {
    NibRegistry::add("OVSidebarView", [](Object& o, NibContext& ctx) {
        // A cast to a reference throws std::bad_cast if the nib is loaded for an owner of another
        // class.
        auto& owner = dynamic_cast<OVSidebarViewController&>(o);
        auto view = ctx.make<OVFlippedView>(Rect{0, 0, 200, 500});
        view->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
        owner.m_tree = ctx.make<TreeController>("children");
        owner.m_outline = ctx.make<OVSidebarOutlineView>(Rect{0, 0, 200, 0});
        owner.m_outline->setAutoresizingMask(ViewWidthSizable);
        owner.m_outline->setTreeController(owner.m_tree);
        owner.m_outline->setDisplayKeyPath("name");
        view->addSubview(owner.m_outline);
        owner.setView(view);
    });
    return true;
}();

}  // namespace

OVSidebarViewController::OVSidebarViewController() {
    // A resource that cannot be read leaves its list as it was; without node descriptions the
    // sidebar has no rows.
    if (auto d = Bundle::main().arrayResource("sidebarNodeDescriptionsZarn.plist")) m_nodeDescriptions = *d;
    if (auto d = Bundle::main().arrayResource("deviceDescriptionsZarn.plist")) m_deviceDescriptions = *d;
}

void OVSidebarViewController::awakeFromNib() {
    if (m_outline) {
        m_outline->setIndentationPerLevel(0);
        auto cell = std::make_shared<OVSidebarListCell>();
        cell->setEditable(false);
        m_outline->setDataCell(cell);
        // From here on the outline asks this controller which rows can be selected and how a cell
        // looks, and reports selection changes to it.
        m_outline->setDelegate(this);
    }
}

// The order matters: createDeviceList appends to m_deviceNodes, so the old nodes must go first,
// and the halos are measured from rows that must already be loaded. A null root leaves the sidebar
// empty.
void OVSidebarViewController::setRootDevice(const ObjectRef& root) {
    m_rootDevice = root;
    releaseDeviceList();
    if (root) createDeviceList();
    generateSelectionHalos();
}

void OVSidebarViewController::createDeviceList() {
    const Objects top = ownedObjectsOf(m_rootDevice.lock());
    // Top rows follow the order of the descriptions first, and the order of the devices within
    // each.
    for (const auto& d : m_nodeDescriptions) {
        if (!d.isDict()) continue;
        for (auto& n : createNodesWithDescription(d.asDict(), top)) m_deviceNodes.push_back(n);
    }
    Value::Array content;
    for (const auto& n : m_deviceNodes) content.push_back(Value(n));
    if (m_tree) m_tree->setContent(Value(std::move(content)));
    if (m_outline) m_outline->reloadData();
}

void OVSidebarViewController::releaseDeviceList() {
    hideHalos();
    // The view holds the boxes as well, so clearing m_halos alone would leave them on screen.
    for (auto& h : m_halos) h->removeFromSuperview();
    m_halos.clear();
    m_deviceNodes.clear();
    // Emptying the tree can change the selection; the flag keeps selectionDidChange from running
    // the callback halfway through the teardown.
    m_settingSelection = true;
    if (m_tree) m_tree->setContent(Value());
    m_settingSelection = false;
    if (m_outline) m_outline->reloadData();
    m_selectedDevices.reset();
    m_allDevices.reset();
    m_allPeripherals.reset();
}

// Matches one description against one level of objects. Each device model that passes the
// predicate gives a node, and the same call makes its children from the child descriptions and the
// objects it owns. Without a match the result is empty and the child descriptions are not looked
// at. The devices and peripherals met on the way are gathered in m_allDevices and
// m_allPeripherals.
std::vector<std::shared_ptr<OVSidebarViewNode>> OVSidebarViewController::createNodesWithDescription(
    const Dict& description, const Objects& objects) {
    std::vector<std::shared_ptr<OVSidebarViewNode>> result;
    const Predicate predicate = Predicate::parse(stringOf(description, "predicate"));
    Objects matches;
    for (const auto& o : objects)
        if (OVUtilities::isDeviceModel(o) && predicate.evaluate(*o)) matches.push_back(o);
    if (matches.empty()) return result;

    const bool placeholder = boolOf(description, "isPlaceholder");
    // The key's presence alone hides the node; its value is not read.
    const bool shown = description.get("isNotShownInSidebar").isNil();
    const Value childDescriptions = description.get("childNodes");
    for (const auto& match : matches) {
        Value represented;
        Objects childObjects;
        // A placeholder stands for the whole group of matches: it represents null, and its
        // children are picked from those same matches, not from what they own. Three matches give
        // three ordinary nodes but one placeholder, with the three below it if a child description
        // takes them all.
        if (placeholder) {
            represented = Value::null();
            childObjects = matches;
        } else {
            represented = Value(match);
            childObjects = ownedObjectsOf(match);
            // Done before the check for a shown node, so devices without a row of their own are
            // listed too.
            m_allDevices = appended(m_allDevices, match);
        }
        std::shared_ptr<OVSidebarViewNode> node;
        if (shown) {
            node = std::make_shared<OVSidebarViewNode>(represented);
            node->setName(boolOf(description, "useDeviceName") ? match->valueForKey("name").stringValue()
                                                                : stringOf(description, "name"));
            node->setIsSelectable(boolOf(description, "isSelectable"));
            node->setIsPeripheral(boolOf(description, "isPeripheral"));
            if (node->isPeripheral() && !placeholder) m_allPeripherals = appended(m_allPeripherals, match);
            node->setFontSize(description.get("fontSize").doubleValue());
            node->setFontColor(stringOf(description, "fontColor"));
            node->setShowIcon(boolOf(description, "showIcon"));
            if (node->showIcon()) node->setDeviceIcon(iconFor(description, match));
        }
        bool childrenMade = false;
        if (!childObjects.empty() && childDescriptions.isArray()) {
            for (const auto& cd : childDescriptions.asArray()) {
                if (!cd.isDict()) continue;
                for (auto& child : createNodesWithDescription(cd.asDict(), childObjects)) {
                    childrenMade = true;
                    if (node) {
                        // The parent is held as a plain pointer while it owns the child through
                        // its list; shared pointers both ways would keep the two alive for good.
                        child->setParentNode(node.get());
                        node->childNodes().push_back(child);
                    } else {
                        // Children of a hidden node move up into its place, and the caller one
                        // level up becomes the one to set their parent.
                        result.push_back(child);
                    }
                }
            }
        }
        if (placeholder) {
            // A placeholder without children is dropped. The return ends the loop after the first
            // match, as the group has been dealt with as a whole.
            if (node && childrenMade) result.push_back(node);
            return result;
        }
        if (node) result.push_back(node);
    }
    return result;
}

// Narrows the descriptions in steps: by the node description's name, then, if several share it, by
// its predicate, then by the device's own model. A single match by name is taken without trying
// the predicate. No match, or no image name, gives a default Image.
Image OVSidebarViewController::iconFor(const Dict& description, const ObjectRef& device) {
    const std::string name = stringOf(description, "name");
    std::vector<Dict> found;
    for (const auto& d : m_deviceDescriptions)
        if (d.isDict() && stringOf(d.asDict(), "name") == name) found.push_back(d.asDict());
    if (found.empty()) return {};
    Dict chosen = found.front();
    if (found.size() > 1) {
        const Predicate predicate = Predicate::parse(stringOf(description, "predicate"));
        std::vector<Dict> again;
        // The node's predicate picks among the descriptions (it names their model UIDs).
        for (const auto& d : found)
            if (predicate.evaluate(d)) again.push_back(d);
        if (again.empty()) return {};
        // Several models under one name (the unit's two model UIDs): the device's own model decides.
        if (again.size() > 1 && device) {
            const std::string model = device->valueForKey("modelUID").stringValue();
            std::vector<Dict> own;
            for (const auto& d : again)
                if (stringOf(d, "modelUID") == model) own.push_back(d);
            // The model decides only when it leaves exactly one; otherwise the list stays as it
            // was, the line below is logged and its first entry is used.
            if (own.size() == 1) again = std::move(own);
        }
        if (again.size() > 1)
            Log::line("ERROR THIS ARRAY IS ALWAYS SUPPOSED TO BE OF SIZE 1, LIKELY ERROR IN SIDEBARNODEDESCRIPTIONS.PLIST\n");
        chosen = again.front();
    }
    const std::string image = stringOf(chosen, "imageName");
    if (image.empty()) return {};
    const std::string type = stringOf(chosen, "imageType");
    // An imageName "Unit" with the type "png" gives "Unit_Sidebar.png", and without a type
    // "Unit_Sidebar".
    return Image::named(image + "_Sidebar" + (type.empty() ? "" : "." + type));
}

void OVSidebarViewController::generateSelectionHalos() {
    if (!m_outline) return;
    std::vector<std::shared_ptr<OVSidebarViewNode>> rows;
    // The index in this list is used as the outline's row number, which holds only while all nodes
    // are expanded.
    flatten(m_deviceNodes, rows);
    const Rect scrollFrame = m_outline->frame();
    for (size_t r = 0; r < rows.size(); ++r) {
        const size_t n = subtreeSize(*rows[r]);
        // A leaf gets no box, so haloBox() can be null.
        if (n < 2) continue;
        auto box = std::make_shared<Box>();
        box->setTitlePosition(TitlePosition::NoTitle);
        box->setBoxType(BoxType::Custom);
        box->setBorderType(BorderType::Line);
        box->setBorderColor(Color::rgb(1, 1, 0));
        box->setBorderWidth(3.0);
        box->setCornerRadius(0);
        box->setAutoresizingMask(ViewWidthSizable | ViewMinXMargin | ViewMaxXMargin);
        const Rect first = m_outline->frameOfCellAtRow(long(r));
        // Depth-first order puts a node's subtree in the rows right after it: a node at row 2 with
        // three descendants has n = 4 and ends at row 5.
        const Rect last = m_outline->frameOfCellAtRow(long(r + n - 1));
        // Cell frames are in the outline's coordinates and the box goes into the view; they agree
        // because the nib puts the outline at the view's origin. A first row at y 20 and a last
        // one at y 80, 20 high, give a box at y 22, 80 high.
        box->setFrame(Rect{scrollFrame.origin.x, first.origin.y + 2.0, scrollFrame.size.width,
                           last.origin.y + last.size.height - first.origin.y});
        box->setHidden(true);
        if (view()) view()->addSubview(box);
        rows[r]->setHaloBox(box);
        m_halos.push_back(box);
    }
}

bool OVSidebarViewController::hasOrvaneDevices() const { return m_outline && m_outline->numberOfRows() > 0; }

bool OVSidebarViewController::hasOrvanePeripheralDevices() const { return hasPeripherals(m_deviceNodes); }

void OVSidebarViewController::setDefaultSelection() {
    if (!m_tree) return;
    m_settingSelection = true;
    (void)m_tree->setSelectionIndexPaths({});
    m_settingSelection = false;
    // Searches depth first from each top node and stops at the first selection that succeeds.
    for (size_t i = 0; i < m_deviceNodes.size(); ++i)
        if (findFirstSelectableDevice(*m_deviceNodes[i], IndexPath{i})) break;
}

// The path holds one index per level: {1, 0} is the first child of the second top node. If the
// tree refuses a selectable node, its children are not tried and the search goes on with the next
// sibling. Needs m_tree, which setDefaultSelection checks.
bool OVSidebarViewController::findFirstSelectableDevice(OVSidebarViewNode& node, const IndexPath& path) {
    if (node.isSelectable()) {
        m_settingSelection = true;
        const bool ok = m_tree->setSelectionIndexPath(path);
        m_settingSelection = false;
        // Updates the list and the halos without the callback, so a caller has to act on the new
        // selection itself.
        selectionChanged(false);
        return ok;
    }
    if (node.isLeaf()) return false;
    for (size_t i = 0; i < node.childNodes().size(); ++i) {
        IndexPath child = path;
        child.push_back(i);
        if (findFirstSelectableDevice(*node.childNodes()[i], child)) return true;
    }
    return false;
}

void OVSidebarViewController::setSelectedDevices(const Objects& devices) {
    if (!m_tree) return;
    std::vector<size_t> rows;
    for (const auto& d : devices) {
        const auto& all = m_tree->rows();
        for (size_t r = 0; r < all.size(); ++r) {
            auto node = nodeOf(all[r].object);
            // A device found on two rows selects both, and one on no row adds nothing.
            // Placeholders represent null and so never match.
            if (node && node->representedObject().isObject() && node->representedObject().asObject() == d)
                rows.push_back(r);
        }
    }
    m_settingSelection = true;
    (void)m_tree->setSelectedRows(rows);
    m_settingSelection = false;
    selectionChanged(false);
}

void OVSidebarViewController::setDeviceSelectionScope(long scope) {
    if (scope != 3) m_scope = scope;
    // Needed before selectionChanged, which shows boxes but hides none: the box of the former
    // scope would stay. This also runs for scope 3, which keeps the earlier scope.
    hideHalos();
    selectionChanged(false);
}

bool OVSidebarViewController::shouldSelectItem(OutlineView&, const Value& item) {
    auto node = nodeOf(item);
    return node && node->isSelectable();
}

void OVSidebarViewController::willDisplayCell(OutlineView&, Cell& cell, const Value& item) {
    auto node = nodeOf(item);
    if (!node) return;
    // One data cell draws the rows in turn, so image, font and colour are set each time; otherwise
    // a row would show those of the row drawn before.
    cell.setImage(node->deviceIcon());
    const double size = node->fontSize() > 0 ? node->fontSize() : Font::systemFontSize();
    cell.setFont(zarn::model::OVUtilitiesViews::OVFontWithName("Lucida grande Bold", size));
    if (auto* text = dynamic_cast<TextFieldCell*>(&cell)) {
        const std::optional<Color> color = OVSidebarNamedColor(node->fontColor());
        // Cells are prepared again and again, so an unknown colour name is logged once per
        // process. An empty name gives black without a log line.
        static std::set<std::string> reported;
        if (!color && !node->fontColor().empty() && reported.insert(node->fontColor()).second)
            Log::format("consolia: no colour named \"%s\" for the sidebar; black is used", node->fontColor().c_str());
        text->setTextColor(color.value_or(Color::black()));
    }
}

// Clears the old halos while the selection is still moving; selectionChanged then shows the new
// ones.
void OVSidebarViewController::selectionIsChanging(OutlineView&) { hideHalos(); }

void OVSidebarViewController::selectionDidChange(OutlineView&) {
    if (m_settingSelection) return;
    selectionChanged(true);
}

void OVSidebarViewController::hideHalos() {
    for (auto& h : m_halos) h->setHidden(true);
}

void OVSidebarViewController::selectionChanged(bool fromOutline) {
    auto selected = std::make_shared<Objects>();
    std::vector<std::shared_ptr<OVSidebarViewNode>> nodes;
    if (m_tree) {
        for (size_t r : m_tree->selectedRows()) {
            auto node = nodeOf(m_tree->rows()[r].object);
            if (!node) continue;
            nodes.push_back(node);
            const Value& rep = node->representedObject();
            // A row without a device adds a null entry, which keeps this list in step with nodes
            // by index; readers of the selection must allow for null.
            selected->push_back(rep.isObject() ? rep.asObject() : nullptr);
        }
    }
    // A new array on each call, so a reader that compares arrays by identity sees a change even
    // when the devices are the same.
    m_selectedDevices = selected;
    for (size_t i = 0; i < nodes.size() && i < selected->size(); ++i) {
        const ObjectRef& device = (*selected)[i];
        if (!OVUtilities::isDeviceModel(device)) continue;
        // Stays null in scope 0, so no halo shows. Scope 1 takes the node above the device and
        // scope 2 the one above that.
        OVSidebarViewNode* chosen = nullptr;
        if (m_scope == 1) {
            chosen = nodes[i]->parentNode();
        } else if (m_scope == 2) {
            const Value system = device->valueForKey("systemDevice");
            // In scope 2 a device that is its own system needs no halo round an ancestor.
            if (system.isObject() && system.asObject() == device) continue;
            chosen = nodes[i]->parentNode() ? nodes[i]->parentNode()->parentNode() : nullptr;
        }
        const Value routing = device->valueForKey("routingDevice");
        const bool ownRouting = routing.isObject() && routing.asObject() == device;
        // A device that is its own routing device shows no halo in either scope.
        if (chosen && !ownRouting && chosen->haloBox()) chosen->haloBox()->setHidden(false);
    }
    // The callback is left out for changes made by code and for an empty selection.
    if (fromOutline && !selected->empty() && m_onSelectionChanged) m_onSelectionChanged();
}
