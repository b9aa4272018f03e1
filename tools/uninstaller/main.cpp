// purgekit: removes the installed system after the user confirms, with administrator rights.
// Its exit status says whether the removal succeeded.
#include "platform/appshell/Application.h"
#include "platform/appshell/qt/QtAlertPresenter.h"
#include "platform/system/CommandLine.h"
#include "tools/uninstaller/PurgekitApp.h"

namespace {
const zarn::cli::Program kProgram{
    "purgekit",
    "",
    "The uninstaller of the four-channel USB audio interface's control system: after the user confirms,\n"
    "it removes the installed system with administrator rights (through the package manager when a\n"
    "package installed it). Its exit status says whether the removal succeeded.\n",
    {},
    {},
    {},
    true};
}  // namespace

int main(int argc, char** argv) {
    // Before the toolkit or anything else starts: --help and --version only print.
    if (const auto status = zarn::cli::Parse(kProgram, argc, argv).exitStatus) return *status;
    const int status = zarn::kit::applicationMain(argc, argv, zarn::kit::ActivationPolicy::Regular,
                                                  [&](zarn::kit::Application& app) {
                                                      zarn::alerts::SetPresenter(zarn::kit::qt::makeAlertPresenter());
                                                      purgekit::BuildApplication(app);
                                                  });
    zarn::alerts::SetPresenter(nullptr);
    return status;
}
