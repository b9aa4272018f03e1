// The view controller.
#include "platform/appkit/views/ViewController.h"

namespace zarn::kit {

const std::shared_ptr<View>& ViewController::view() {
    if (!m_loaded) loadView();
    return m_view;
}

void ViewController::loadView() {
    if (m_loaded) return;
    // Set before the nib's builder runs, so a view() call from inside it returns m_view without
    // loading again.
    m_loaded = true;
    if (!m_nibName.empty()) (void)NibRegistry::load(m_nibName, *this, &m_nibObjects);
}

}  // namespace zarn::kit
