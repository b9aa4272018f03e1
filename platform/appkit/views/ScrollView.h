// Scrolling: a ClipView shows part of its document view, its bounds origin being the scroll
// position; a ScrollView holds the clip and overlay scroll bars that follow that origin. Main
// thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/appkit/graphics/Color.h"
#include "platform/appkit/views/View.h"

namespace zarn::kit {

class ScrollView;

class ClipView : public View {
public:
    explicit ClipView(Rect frame = {});
    ~ClipView() override;

    const std::shared_ptr<View>& documentView() const { return m_document; }
    void setDocumentView(const std::shared_ptr<View>& view);
    // Moves the bounds origin to `origin`, clamped to the document (a smaller document sits at the
    // clip's origin corner), re-places the document and the bars and, when the clip posts bounds
    // changes, posts "NSViewBoundsDidChangeNotification" (object: the clip).
    void scrollToPoint(Point origin);
    // The origin scrollToPoint would use for `origin`.
    Point constrainScrollPoint(Point origin) const;
    // The installed rule when it answers, else the document's flippedness.
    bool isFlipped() const override;
    // A process-wide rule for every clip view's flippedness (nullopt: no opinion). Null removes it.
    using FlippedRule = std::function<std::optional<bool>(const ClipView&)>;
    static void installFlippedRule(FlippedRule rule);

    // The document's frame or size changed: clamps the origin again and updates the bars.
    void documentFrameChanged();

    // The scroll view this clip belongs to (null for a free clip).
    ScrollView* scrollView() const { return m_scrollView; }

    // The colour filled behind the document (none: nothing is drawn).
    const std::optional<Color>& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::optional<Color> color);
    void drawRect(const Rect& dirtyRect) override;

private:
    friend class ScrollView;
    std::shared_ptr<View> m_document;
    ScrollView* m_scrollView = nullptr;
    std::optional<Color> m_backgroundColor;
};

class ScrollView : public View {
public:
    explicit ScrollView(Rect frame = {});
    ~ScrollView() override;

    const std::shared_ptr<ClipView>& contentView() const { return m_clip; }
    const std::shared_ptr<View>& documentView() const;
    void setDocumentView(const std::shared_ptr<View>& view);
    // Same size as the scroll view's bounds (the scroll bars lie over it).
    Size contentSize() const { return bounds().size; }
    Rect documentVisibleRect() const;

    bool hasVerticalScroller() const { return m_hasVertical; }
    void setHasVerticalScroller(bool on);
    bool hasHorizontalScroller() const { return m_hasHorizontal; }
    void setHasHorizontalScroller(bool on);
    // Positions of the bars (0 shows the top / the left), as the toolkit holds them.
    int verticalScrollerValue() const;
    int horizontalScrollerValue() const;
    // Sets a bar as a user drag would (the clip follows through scrollToPoint).
    void setVerticalScrollerValue(int value);
    void setHorizontalScrollerValue(int value);
    // The clip's background colour.
    const std::optional<Color>& backgroundColor() const { return m_clip->backgroundColor(); }
    void setBackgroundColor(std::optional<Color> color) { m_clip->setBackgroundColor(std::move(color)); }
    // Brings the bars in line with the clip's origin and the document's size.
    void reflectScrolledClipView(ClipView* clip);
    // On: while a flipped clip's document ends above the clip's bottom edge, the horizontal bar
    // lies right under the document rather than at the bottom edge, where it would stand apart
    // from what it scrolls (off by default).
    bool horizontalScrollerFollowsDocument() const { return m_horizontalFollowsDocument; }
    void setHorizontalScrollerFollowsDocument(bool on);
    // Where the document ends in the clip (points from its top), when a flipped clip shows
    // space under it; nullopt otherwise.
    std::optional<double> documentBottomInClip() const;

    // Wheel deltas scroll the clip (points per wheel step as the toolkit delivers them).
    void scrollWheel(Event& event) override;
    void setFrame(const Rect& frame) override;

    // The bars moved (the user): the clip follows.
    void scrollFromBars();

private:
    std::shared_ptr<ClipView> m_clip;
    bool m_hasVertical = false;
    bool m_hasHorizontal = false;
    bool m_horizontalFollowsDocument = false;
};

}  // namespace zarn::kit
