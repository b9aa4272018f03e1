#include "App/shell/OVAboutBox.h"

#include "App/controls/OVUtilitiesViews.h"
#include "App/controls/OVFlippedView.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/graphics/Text.h"
#include "platform/appkit/views/View.h"
#include "platform/cf/PropertyList.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

using namespace zarn::kit;

namespace {

// These stand in when the main bundle's information dictionary holds no string for the matching
// key.
const char* kVersion = "2.0.0";
const char* kBuild = "200";
const char* kCopyright = "Copyright 2026 Zarn. All rights reserved.";

std::shared_ptr<TextField> label(Rect r, double size, bool bold) {
    auto t = std::make_shared<TextField>(r);
    t->setBezeled(false);
    t->setDrawsBackground(false);
    t->setEditable(false);
    t->setFont(bold ? Font::boldSystemFont(size) : Font::systemFont(size));
    t->setAlignment(TextAlignment::Center);
    return t;
}

// The device information: headings in "Arial Bold" 12, info lines in "Arial" 10 (the system's
// fonts where those are missing), one line each, tab stops 20 points apart; as tall as its lines.
class OVAboutInfoView : public View {
public:
    using View::View;
    // With y growing downwards, drawRect can start at the top and add each line's height to reach
    // the next.
    bool isFlipped() const override { return true; }
    // Sums the same line heights that drawRect steps through, with 4 points above and 4 below, so
    // both must keep using attributes(). No lines give 8, which the minimum then raises. The width
    // stays as it was.
    void setLines(std::vector<OVAboutLine> lines) {
        m_lines = std::move(lines);
        double h = 4;
        for (const auto& l : m_lines) h += attributes(l).font.lineHeight();
        setFrameSize(Size{frame().size.width, std::max(h + 4, m_minHeight)});
        setNeedsDisplay(true);
    }
    // Takes effect at the next setLines, as it doesn't resize the view itself.
    void setMinHeight(double h) { m_minHeight = h; }
    void drawRect(const Rect&) override {
        GraphicsContext* gc = GraphicsContext::current();
        if (!gc) return;
        gc->setFillColor(Color::white(1));
        gc->fillRect(bounds());
        double y = 4;
        for (const auto& l : m_lines) {
            const TextAttributes a = attributes(l);
            const double h = a.font.lineHeight();
            // Indent 2 starts at 6 + 40 = 46, which in a view 400 wide leaves 400 - 46 - 4 = 350
            // for the text. An indent deep enough to pass the right edge gets width 0 instead of a
            // negative one.
            const double x = 6 + 20.0 * l.indent;
            gc->drawText(l.text, Rect{x, y, std::max(0.0, bounds().width() - x - 4), h}, a);
            y += h;
        }
    }

private:
    static TextAttributes attributes(const OVAboutLine& l) {
        TextAttributes a;
        a.font = l.heading ? zarn::model::OVUtilitiesViews::OVFontWithName("Arial Bold", 12)
                           : zarn::model::OVUtilitiesViews::OVFontWithName("Arial", 10);
        a.lineBreak = LineBreak::TruncateTail;
        return a;
    }
    std::vector<OVAboutLine> m_lines;
    double m_minHeight = 0;
};

}  // namespace

// A string in the bundle wins, even an empty one. A value of another type counts as absent and
// falls through to the built-in constants; a key without a constant gives an empty string.
std::string OVInfoValueForKey(const std::string& key) {
    const Value v = Bundle::main().objectForInfoDictionaryKey(key);
    if (v.isString()) return v.asString();
    if (key == "CFBundleShortVersionString") return kVersion;
    if (key == "CFBundleVersion") return kBuild;
    if (key == "NSHumanReadableCopyright") return kCopyright;
    return {};
}

// The handler sees left and right presses before the panel's views do. When it returns true the
// press is used up; otherwise, and for other events, normal dispatch goes on.
void OVAboutBoxPanel::sendEvent(Event& event) {
    const bool down = event.type() == EventType::LeftMouseDown || event.type() == EventType::RightMouseDown;
    if (down && mouseDownHandler && mouseDownHandler(event)) return;
    Panel::sendEvent(event);
}

OVAboutBoxViewController::OVAboutBoxViewController() {
    const Rect frame{0, 0, 420, 300};
    m_panel = std::make_shared<OVAboutBoxPanel>(frame, BorderlessWindowMask);
    m_panel->setBackgroundColor(Color::gray8(236));
    m_panel->setHasShadow(true);
    m_panel->setDelegate(this);
    auto content = std::make_shared<OVFlippedView>(frame);
    m_versionInfo = label(Rect{10, 14, 400, 18}, 13, true);
    m_versionInfo->setStringValue("Version " + OVInfoValueForKey("CFBundleShortVersionString"));
    m_copyrightInfo = label(Rect{10, 34, 400, 14}, 10, false);
    m_copyrightInfo->setStringValue(OVInfoValueForKey("NSHumanReadableCopyright"));
    m_infoScroll = std::make_shared<ScrollView>(Rect{10, 56, 400, 234});
    m_infoScroll->setHasVerticalScroller(true);
    auto info = std::make_shared<OVAboutInfoView>(Rect{0, 0, 400, 234});
    // Equal to the scroll view's height, so that a short or empty list still paints its white
    // background over the whole area.
    info->setMinHeight(234);
    m_infoView = info;
    m_infoScroll->setDocumentView(m_infoView);
    content->addSubview(m_versionInfo);
    content->addSubview(m_copyrightInfo);
    content->addSubview(m_infoScroll);
    m_panel->setContentView(content);
    m_panel->center();
    // The handler and the delegate both hold a bare pointer to this controller, so the panel must
    // not deliver events once the controller is gone.
    m_panel->mouseDownHandler = [this](Event& e) { return handlesMouseDown(e); };
}

// The device is taken and the text rebuilt only while the panel is hidden. A call with another
// device while it is visible just brings the panel forward with its present text.
void OVAboutBoxViewController::showPanel(const std::shared_ptr<Object>& rootDevice) {
    if (!m_panel->isVisible()) {
        m_rootDevice = rootDevice;
        setupAboutBrevantInformation();
    }
    m_panel->makeKeyAndOrderFront();
    m_infoView->setNeedsDisplay(true);
}

void OVAboutBoxViewController::hidePanel() { m_panel->orderOut(); }

// A press on the scroll view or anything inside it returns false, so the list can still be
// scrolled. One elsewhere, or one that hits no view, hides the panel and is swallowed.
bool OVAboutBoxViewController::handlesMouseDown(Event& event) {
    const auto& content = m_panel->contentView();
    View* hit = content ? content->hitTest(event.locationInWindow()) : nullptr;
    if (hit && (hit == m_infoScroll.get() || hit->isDescendantOf(m_infoScroll.get()))) return false;
    hidePanel();
    return true;
}

void OVAboutBoxViewController::windowDidResignMain(Window&) { hidePanel(); }

void OVAboutBoxViewController::setupAboutBrevantInformation() {
    m_infoText.clear();
    m_infoLines.clear();
    // The device isn't kept alive by the panel. If it is gone, or its "ownedObjects" is not an
    // array, the lists stay empty and the view is cleared.
    auto root = m_rootDevice.lock();
    if (root) {
        const Value owned = root->valueForKey("ownedObjects");
        if (owned.isArray()) {
            for (const auto& o : owned.asArray()) {
                if (!o.isObject()) continue;
                const Value version = o.asObject()->valueForKey("versionInfo");
                if (!version.isString() || version.asString().empty()) continue;
                const std::string& text = version.asString();
                zarn::plist::ReadStatus status{};
                std::string error;
                CFPropertyListRef plist = zarn::plist::CreateFromXML(text.data(), text.size(),
                                                                    kCFPropertyListImmutable, &status, &error);
                const Value list = plist ? Value::fromCF(plist) : Value();
                // The created list is owned here and is released once its Value has been made. The
                // check matters because CFRelease must not be given null.
                if (plist) CFRelease(plist);
                // Text that fails to parse, or that holds no array or an empty one, is logged and
                // skipped, and the remaining objects are still read. The fixed message covers the
                // cases where the parser reported no error.
                if (!list.isArray() || list.asArray().empty()) {
                    Log::format("Error: %s", error.empty() ? "not a list of entries" : error.c_str());
                    continue;
                }
                layoutAboutText(list.asArray(), 0, m_infoText, &m_infoLines);
            }
        }
    }
    // The lines go in before the scrolling, since they set the view's height and with it where the
    // top is. The cast relies on the constructor having made m_infoView an OVAboutInfoView.
    static_cast<OVAboutInfoView&>(*m_infoView).setLines(m_infoLines);
    zarn::model::OVUtilitiesViews::scrollViewToTop(m_infoView, *m_infoScroll);
}

// Appends each entry to the text and, when lines is not null, to the line list in the same order.
// An entry named "A" with info {"b": "1"} and a child named "C", at indent 0, gives "A", then "b:
// 1" and "C", each behind one tab. An entry without a string name adds no heading, but its info
// and children still appear at indent + 1.
void OVAboutBoxViewController::layoutAboutText(const Value::Array& entries, int indent, std::string& text,
                                               std::vector<OVAboutLine>* lines) {
    for (const auto& e : entries) {
        if (!e.isDict()) continue;
        const Dict& d = e.asDict();
        const Value name = d.get("name");
        if (name.isString()) {
            text += std::string(size_t(indent), '\t') + name.asString() + "\n";
            if (lines) lines->push_back({indent, name.asString(), true});
        }
        const Value info = d.get("info");
        if (info.isDict()) {
            for (const auto& [key, value] : info.asDict().entries()) {
                // The heading comes from the entry's own "name", so one inside the info dictionary
                // is left out.
                if (key == "name") continue;
                text += std::string(size_t(indent + 1), '\t') + key + ": " + value.stringValue() + "\n";
                if (lines) lines->push_back({indent + 1, key + ": " + value.stringValue(), false});
            }
        }
        const Value children = d.get("Children");
        if (children.isArray() && !children.asArray().empty())
            layoutAboutText(children.asArray(), indent + 1, text, lines);
    }
}

OVSplashScreenViewController::OVSplashScreenViewController() {
    const Rect frame{0, 0, 420, 220};
    m_window = std::make_shared<Window>(frame, BorderlessWindowMask);
    m_window->setHasShadow(true);
    auto content = std::make_shared<OVFlippedView>(frame);
    auto title = label(Rect{10, 60, 400, 30}, 22, true);
    title->setStringValue("consolia");
    m_versionInfo = label(Rect{10, 120, 400, 18}, 12, false);
    // With the built-in constants this reads "Version 2.0.0 (200)".
    m_versionInfo->setStringValue("Version " + OVInfoValueForKey("CFBundleShortVersionString") + " (" +
                                  OVInfoValueForKey("CFBundleVersion") + ")");
    m_copyrightInfo = label(Rect{10, 190, 400, 14}, 10, false);
    m_copyrightInfo->setStringValue(OVInfoValueForKey("NSHumanReadableCopyright"));
    content->addSubview(title);
    content->addSubview(m_versionInfo);
    content->addSubview(m_copyrightInfo);
    m_window->setContentView(content);
    m_window->center();
}

// The callback is kept until hideSplash. A second call before then replaces it, and the earlier
// one is not run.
void OVSplashScreenViewController::showSplash(std::function<void()> onClosing) {
    m_onClosing = std::move(onClosing);
    m_window->orderFront();
    m_window->display();
}

void OVSplashScreenViewController::hideSplash() {
    m_window->orderOut();
    // The callback is moved out and the member cleared before the call, so it runs at most once
    // even if it calls hideSplash itself. It runs after the window is ordered out and before it is
    // closed.
    auto closing = std::move(m_onClosing);
    m_onClosing = nullptr;
    if (closing) closing();
    m_window->close();
}
