// Stereo pairs of consecutive channel lists, the one mapping that the routing grids' columns and
// rows, their labels, clicks and refreshes share: each list gives count / 2 pairs in order, and a
// trailing odd channel of a list has no pair (so later lists never shift by one channel).
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

template <typename Channel>
struct OVChannelPair {
    std::shared_ptr<Channel> left, right;
};

template <typename Channel>
std::vector<OVChannelPair<Channel>> OVChannelPairsOfLists(
    std::initializer_list<const std::vector<std::shared_ptr<Channel>>*> lists) {
    std::vector<OVChannelPair<Channel>> pairs;
    for (const auto* list : lists) {
        if (!list) continue;
        for (size_t i = 0; i + 1 < list->size(); i += 2) pairs.push_back({(*list)[i], (*list)[i + 1]});
    }
    return pairs;
}
