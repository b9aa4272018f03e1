// A flipped scroll view that follows a partner scroll view, so that a fixed column (the anchors)
// and the scrolling body of a tab stay aligned. Clip views directly inside one are flipped.
#pragma once

#include "platform/appkit/graphics/Color.h"
#include "platform/appkit/views/ScrollView.h"
#include "platform/foundation/Object.h"

class OVSynchronizedScrollView : public zarn::kit::ScrollView {
public:
    explicit OVSynchronizedScrollView(zarn::kit::Rect frame = {});

    // The partner (an outlet, not retained). Set before awakeFromNib.
    void setSynchronizedScrollView(const std::shared_ptr<zarn::kit::ScrollView>& partner) { m_partner = partner; }
    std::shared_ptr<zarn::kit::ScrollView> synchronizedScrollView() const { return m_partner.lock(); }
    void synchronizeVertically(bool on) { m_vertically = on; }
    void synchronizeHorizontally(bool on) { m_horizontally = on; }
    bool isSynchronizedVertically() const { return m_vertically; }
    bool isSynchronizedHorizontally() const { return m_horizontally; }

    static constexpr zarn::kit::Color backgroundColor() { return zarn::kit::Color::gray8(224); }

    // Scrolls to the top and, with a partner, starts following its clip view's bounds.
    void awakeFromNib() override;
    // The partner's clip moved: take its x and/or y as asked, keep the other coordinate.
    void synchronizedViewContentBoundsDidChange();
    // Overlay scroll bars lie over the content, so nothing needs moving.
    void adjustHeightIfNecessary() {}

    bool isFlipped() const override { return true; }

private:
    std::weak_ptr<zarn::kit::ScrollView> m_partner;
    zarn::kit::ObservationToken m_partnerToken;
    bool m_vertically = false;
    bool m_horizontally = false;
};
