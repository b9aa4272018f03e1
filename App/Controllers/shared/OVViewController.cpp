/*
 * Ties notices to the controller's life: observe keeps a token for each, and reset, which the
 * destructor also runs, removes them.
 */
#include "App/Controllers/shared/OVViewController.h"

using namespace zarn::kit;

// During destruction clearBindings resolves to the empty base version, so only the observers end
// here.
OVViewController::~OVViewController() { OVViewController::reset(); }

void OVViewController::reset() {
    clearBindings();
    NotificationCenter::defaultCenter().removeObserver(this);
    m_tokens.clear();
}

void OVViewController::observe(std::string name, const Value& object, NotificationCenter::Handler handler) {
    m_tokens.push_back(NotificationCenter::defaultCenter().addObserver(std::move(name), object, std::move(handler), this));
}
