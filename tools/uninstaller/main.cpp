// purgekit: removes the installed system after the user confirms, with administrator rights.
#include <optional>

#include "platform/appshell/Application.h"
#include "platform/appshell/qt/QtAlertPresenter.h"
#include "tools/uninstaller/PurgekitApp.h"

int main(int argc, char** argv) {
    std::optional<int> status;
    const int rc = zarn::kit::applicationMain(argc, argv, zarn::kit::ActivationPolicy::Regular,
                                              [&](zarn::kit::Application& app) {
                                                  zarn::alerts::SetPresenter(zarn::kit::qt::makeAlertPresenter());
                                                  purgekit::BuildApplication(app)->setStatusSink(
                                                      [&status](int s) { status = s; });
                                              });
    zarn::alerts::SetPresenter(nullptr);
    return status.value_or(rc);
}
