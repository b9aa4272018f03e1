// Fonts with fall-backs, modifier keys of the current event, and scrolling to a document's ends.
#include "App/controls/OVUtilitiesViews.h"

#include "platform/appkit/views/Event.h"
#include "platform/appkit/views/ScrollView.h"
#include "platform/appkit/views/View.h"

#include <gtest/gtest.h>

namespace zarn::model {
namespace {

using kit::Font;
using kit::Point;
using kit::Rect;
using V = OVUtilitiesViews;

TEST(OVUtilitiesViews, FontsFallBackToTheSameWeight) {
    struct Row {
        const char* name;
        const char* want;
    };
    // Each row pairs a requested name with the font expected back. "DejaVu Sans" and its bold are
    // returned as named, while "Helvetica Bold" gets the bold substitute and "Helvetica", "Arial"
    // and the empty name the regular one. The last row pins down the case: a name of just "bold"
    // in lower case still gives the regular weight.
    for (const Row& r : {Row{"DejaVu Sans", "DejaVu Sans"}, Row{"DejaVu Sans Bold", "DejaVu Sans Bold"},
                         Row{"Helvetica Bold", "DejaVu Sans Bold"}, Row{"Helvetica", "DejaVu Sans"},
                         Row{"", "DejaVu Sans"}, Row{"Arial", "DejaVu Sans"}, Row{"bold", "DejaVu Sans"}}) {
        const Font f = V::OVFontWithName(r.name, 9);
        EXPECT_EQ(f.fontName(), r.want) << r.name;
        EXPECT_EQ(f.pointSize(), 9) << r.name;
    }
    EXPECT_EQ(V::OVFontWithName("Helvetica Bold", 9), Font::boldSystemFont(9));
}

TEST(OVUtilitiesViews, ModifierKeysOfTheCurrentEvent) {
    struct Row {
        uint64_t flags;
        bool option, command;
    };
    // Bit 19 alone must read as option and bit 20 alone as command. Bit 17 set beside both must
    // not disturb either answer, and bit 18 alone must give neither.
    for (const Row& r : {Row{0, false, false}, Row{1u << 19, true, false}, Row{1u << 20, false, true},
                         Row{(1u << 19) | (1u << 20) | (1u << 17), true, true}, Row{1u << 18, false, false}}) {
        // The two helpers take no event, so each row has to be made the current one before they
        // are asked.
        kit::Event::setCurrent(kit::Event(kit::EventType::LeftMouseUp, Point{0, 0}, r.flags));
        EXPECT_EQ(V::optionKeyIsDown(), r.option) << r.flags;
        EXPECT_EQ(V::commandKeyIsDown(), r.command) << r.flags;
    }
}

// Its y axis runs downwards, so its top is at y 0, where an upright view has its bottom.
class FlippedView : public kit::View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

TEST(OVUtilitiesViews, ScrollsToTheDocumentsTopAndBottom) {
    kit::ScrollView scroll(Rect{0, 0, 100, 100});
    auto upright = std::make_shared<kit::View>(Rect{0, 0, 100, 400});
    auto flipped = std::make_shared<FlippedView>(Rect{0, 0, 100, 400});
    struct Row {
        const char* name;
        std::shared_ptr<kit::View> view;
        bool top;
        double y;
    };
    // A document 400 high in a clip 100 high can scroll from y 0 to 400 - 100 = 300. The upright
    // top is therefore 300 and the flipped top 0, with the bottoms the other way round. The start
    // at 150 equals neither end.
    for (const Row& r : {Row{"UprightTop", upright, true, 300}, Row{"UprightBottom", upright, false, 0},
                         Row{"FlippedTop", flipped, true, 0}, Row{"FlippedBottom", flipped, false, 300}}) {
        // Start away from the answer, so the call is seen to move the clip.
        scroll.setDocumentView(r.view);
        scroll.contentView()->scrollToPoint(Point{0, 150});
        if (r.top)
            V::scrollViewToTop(r.view, scroll);
        else
            V::scrollViewToBottom(r.view, scroll);
        // Scrolling must leave the document view in place and move only the clip's origin.
        EXPECT_EQ(scroll.documentView(), r.view) << r.name;
        EXPECT_EQ(scroll.contentView()->bounds().origin, (Point{0, r.y})) << r.name;
    }
}

}  // namespace
}  // namespace zarn::model
