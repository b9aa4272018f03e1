// purgekit: removes the installed system after the user confirms, with administrator rights.
// Its exit status says whether the removal succeeded.
#include "platform/appshell/Application.h"
#include "platform/appshell/qt/QtAlertPresenter.h"
#include "tools/uninstaller/PurgekitApp.h"

int main(int argc, char** argv) {
    const int status = zarn::kit::applicationMain(argc, argv, zarn::kit::ActivationPolicy::Regular,
                                                  [&](zarn::kit::Application& app) {
                                                      zarn::alerts::SetPresenter(zarn::kit::qt::makeAlertPresenter());
                                                      purgekit::BuildApplication(app);
                                                  });
    zarn::alerts::SetPresenter(nullptr);
    return status;
}
