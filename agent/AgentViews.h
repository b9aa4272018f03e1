// Small pieces the agent's panels are built of.
#pragma once

#include "platform/appkit/views/View.h"

namespace traymate {

// A content view laid out from the top.
class FlippedView : public zarn::kit::View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

}  // namespace traymate
