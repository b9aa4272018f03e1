/*
 * Keeps a scroll view aligned with its partner by observing the bounds of the partner's clip view.
 * awakeFromNib first scrolls to the top and then registers the observer, so the partner has to be
 * set by then; each notification afterwards copies the chosen coordinates into this view's own
 * clip.
 */
#include "App/controls/OVSynchronizedScrollView.h"

#include <mutex>

#include "platform/foundation/NotificationCenter.h"

using namespace zarn::kit;

OVSynchronizedScrollView::OVSynchronizedScrollView(Rect frame) : ScrollView(frame) {
    static std::once_flag installed;
    // The rule belongs to ClipView as a whole, so one installation serves every instance; nullopt
    // leaves clips in other views undecided by it.
    std::call_once(installed, [] {
        ClipView::installFlippedRule([](const ClipView& clip) -> std::optional<bool> {
            if (dynamic_cast<const OVSynchronizedScrollView*>(clip.superview())) return true;
            return std::nullopt;
        });
    });
    // While the base constructor ran, the rule's dynamic_cast could not yet see this class, so the
    // clip has to ask again.
    contentView()->flippednessChanged();
    // Rows shorter than the tab have their bar right under them, not at the tab's bottom.
    setHorizontalScrollerFollowsDocument(true);
}

void OVSynchronizedScrollView::awakeFromNib() {
    const std::shared_ptr<ClipView>& clip = contentView();
    Point top = clip->bounds().origin;
    if (clip->isFlipped()) {
        top.y = 0;
    } else if (const auto& doc = documentView()) {
        // In a y-up document the top is the highest origin: 500 high from y = 0 with a 200-high
        // clip gives 300.
        top.y = doc->frame().minY() + doc->frame().height() - clip->bounds().height();
    }
    clip->scrollToPoint(top);
    reflectScrolledClipView(clip.get());
    auto partner = m_partner.lock();
    if (!partner) return;
    const std::shared_ptr<ClipView>& partnerClip = partner->contentView();
    partnerClip->setPostsBoundsChangedNotifications(true);
    std::weak_ptr<Object> weakSelf = weak_from_this();
    m_partnerToken = NotificationCenter::defaultCenter().addObserver(
        "NSViewBoundsDidChangeNotification", Value(std::static_pointer_cast<Object>(partnerClip)),
        [weakSelf](const Notification&) {
            if (auto self = std::dynamic_pointer_cast<OVSynchronizedScrollView>(weakSelf.lock()))
                self->synchronizedViewContentBoundsDidChange();
        });
}

void OVSynchronizedScrollView::synchronizedViewContentBoundsDidChange() {
    auto partner = m_partner.lock();
    if (!partner) return;
    const Point theirs = partner->contentView()->bounds().origin;
    const std::shared_ptr<ClipView>& clip = contentView();
    const Point mine = clip->bounds().origin;
    // Stops two views that follow each other from answering back and forth once their origins
    // agree.
    if (theirs == mine) return;
    Point to = mine;
    if (m_horizontally) to.x = theirs.x;
    if (m_vertically) to.y = theirs.y;
    clip->scrollToPoint(to);
    reflectScrolledClipView(clip.get());
}
