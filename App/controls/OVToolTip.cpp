#include "App/controls/OVToolTip.h"

#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/views/View.h"
#include "platform/appkit/views/Window.h"

using namespace zarn::kit;

namespace {

// A plain pointer: a tip still shown when the process ends is left alone rather than destroyed
// after the toolkit's application object is gone.
OVToolTip*& shared() {
    static OVToolTip* tip = nullptr;
    return tip;
}

bool& hiddenFlag() {
    static bool hidden = true;
    return hidden;
}

}  // namespace

void OVToolTipTextField::drawRect(const Rect& dirtyRect) {
    TextField::drawRect(dirtyRect);
    GraphicsContext* g = GraphicsContext::current();
    if (!g) return;
    g->save();
    g->setLineWidth(1);
    g->setStrokeColor(Color::white(0.925));
    // A frame 1 point wide lying inside the rectangle.
    g->strokeRect(dirtyRect.insetBy(0.5, 0.5));
    g->restore();
}

void OVToolTip::setString(const std::string& text, Point point, View* view) {
    if (!shared()) shared() = new OVToolTip();
    shared()->updateString(text, point, view);
}

void OVToolTip::setHidden(bool hidden) {
    hiddenFlag() = hidden;
    if (hidden) releaseSharedToolTip();
}

bool OVToolTip::isHidden() { return hiddenFlag(); }

void OVToolTip::releaseSharedToolTip() {
    // Forgotten first: whoever hears the window close finds no tip to reuse.
    OVToolTip* tip = shared();
    shared() = nullptr;
    delete tip;
}

OVToolTip* OVToolTip::sharedToolTip() { return shared(); }

OVToolTip::OVToolTip() {
    m_window = std::make_shared<Window>(Rect{100, 100, 50, 20}, BorderlessWindowMask);
    m_window->setOpaque(true);
    m_window->setBackgroundColor(Color::rgb(1.0, 0.98, 0.77));
    m_window->setHasShadow(true);
    m_window->setLevel(WindowLevel::Status);

    m_textField = std::make_shared<OVToolTipTextField>(Rect{0, -2, 50, 20});
    m_textField->setEditable(false);
    m_textField->setSelectable(false);
    m_textField->setBezeled(false);
    m_textField->setDrawsBackground(false);
    m_textField->setAlignment(TextAlignment::Center);
    m_textField->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
    m_textField->setFont(Font::toolTipsFont(Font::smallSystemFontSize()));
    m_window->contentView()->addSubview(m_textField);

    m_textField->setStringValue(" ");
    m_textAttributes.font = m_textField->font();
    // A tip made while tips are off stays out of sight until it is placed.
    if (!hiddenFlag()) m_window->orderFront();
}

OVToolTip::~OVToolTip() {
    if (m_window) m_window->close();
}

void OVToolTip::updateString(const std::string& text, Point point, View* view) {
    (void)point;
    const Size size = sizeWithAttributes(text, m_textAttributes);
    m_textField->setStringValue(text);
    if (hiddenFlag() || !view || !view->window()) return;
    const Rect b = view->bounds();
    Rect inWindow = view->convertRectToView(b, nullptr);
    inWindow.origin.x += b.width();
    const Point corner = view->window()->convertRectToScreen(inWindow).origin;
    const Size content{size.width + 10, size.height + 4};
    m_window->setFrame(Rect{corner.x, corner.y - content.height, content.width, content.height});
    m_window->orderFront();
}
