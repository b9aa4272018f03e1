// What a modal run returns besides the codes given to stopModal.
#pragma once

namespace zarn::kit {

constexpr long ModalResponseStop = -1000;
constexpr long ModalResponseAbort = -1001;
constexpr long ModalResponseContinue = -1002;

}  // namespace zarn::kit
