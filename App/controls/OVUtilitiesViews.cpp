// Fonts, modifier keys and scrolling for the panel's views.
#include "App/controls/OVUtilitiesViews.h"

#include "platform/appkit/views/Event.h"
#include "platform/appkit/views/ScrollView.h"

namespace zarn::model {

kit::Font OVUtilitiesViews::OVFontWithName(std::string_view name, double size) {
    if (auto f = kit::Font::withName(name, size)) return *f;
    // The search is case-sensitive, so a missing font with "bold" in lower case falls back to the
    // regular list.
    const bool bold = name.find("Bold") != std::string_view::npos;
    static constexpr const char* kBold[] = {"Arial Bold", "Lucida Grande Bold"};
    static constexpr const char* kRegular[] = {"Arial", "Lucida Grande"};
    for (const char* fallback : bold ? kBold : kRegular)
        if (auto f = kit::Font::withName(fallback, size)) return *f;
    // The system font ends the chain, so callers get a font even when no named one exists.
    return bold ? kit::Font::boldSystemFont(size) : kit::Font::systemFont(size);
}

bool OVUtilitiesViews::optionKeyIsDown() { return (kit::currentModifierFlags() & (uint64_t{1} << 19)) != 0; }
bool OVUtilitiesViews::commandKeyIsDown() { return (kit::currentModifierFlags() & (uint64_t{1} << 20)) != 0; }

namespace {

void scrollTo(const std::shared_ptr<kit::View>& view, kit::ScrollView& scrollView, bool top) {
    // The document goes in before anything is measured, and a null view still replaces the old
    // document but scrolls nothing.
    scrollView.setDocumentView(view);
    if (!view) return;
    const auto& clip = scrollView.contentView();
    const double contentHeight = clip->bounds().size.height;
    // The top of a flipped document is y = 0; of a y-up one, its frame's top less one screenful.
    const bool atZero = view->isFlipped() == top;
    // With a document from y = 0 to 500 and a clip 200 high, a flipped view has its top at 0 and
    // its bottom at 300; a y-up view has them the other way round.
    const double y = atZero ? 0.0 : view->frame().maxY() - contentHeight;
    clip->scrollToPoint(kit::Point{0, y});
    // Brings the scrollers into line with the clip's new origin.
    scrollView.reflectScrolledClipView(clip.get());
}

}  // namespace

void OVUtilitiesViews::scrollViewToTop(const std::shared_ptr<kit::View>& view, kit::ScrollView& scrollView) {
    scrollTo(view, scrollView, true);
}

void OVUtilitiesViews::scrollViewToBottom(const std::shared_ptr<kit::View>& view, kit::ScrollView& scrollView) {
    scrollTo(view, scrollView, false);
}

}  // namespace zarn::model
