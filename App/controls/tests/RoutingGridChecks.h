// A routing grid's checked cells as rows (from the top) of '0'/'1', for tests to compare at a glance.
#pragma once

#include <string>
#include <vector>

#include "App/controls/OVRoutingGridMatrix.h"

namespace ovtest {

inline std::vector<std::string> gridChecks(const OVRoutingGridMatrix& g) {
    std::vector<std::string> out;
    for (unsigned r = 0; r < g.rowCount(); ++r) {
        std::string row;
        for (unsigned c = 0; c < g.columnCount(); ++c) row += g.cellAtDisplayRow(r, c)->isOn() ? '1' : '0';
        out.push_back(row);
    }
    return out;
}

}  // namespace ovtest
