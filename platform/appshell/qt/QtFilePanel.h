// The applications' file panels: the toolkit's file dialogs behind the FilePanel seam.
#pragma once

#include "platform/appshell/FilePanel.h"

#include <memory>

namespace zarn::kit::qt {

// Modal file dialogs; timers and the main queue keep running while one is open.
std::shared_ptr<FilePanelPresenter> makeFilePanelPresenter();

}  // namespace zarn::kit::qt
