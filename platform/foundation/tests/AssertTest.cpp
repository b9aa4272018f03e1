#include "platform/foundation/Assert.h"
#include "platform/foundation/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zarn::kit {
namespace {

const char* kMethod = "OVInputRoutingTabRowViewController::onCellClicked:";
const char* kFile = "App/Controllers/OVInputRoutingTabRowViewController";
const char* kText = "OVInputRoutingTabRowViewController::onCellClicked: ERROR!!! column is out of bounds!!!";

class AssertTest : public ::testing::Test {
protected:
    ~AssertTest() override { Assert::setPolicy(saved); }
    const Assert::Policy saved = Assert::policy();
};

TEST_F(AssertTest, TestsRunWithFatalFailures) {
    if (std::getenv("ZARN_BUILD_DIR")) {  // run by CTest
        EXPECT_EQ(Assert::policy(), Assert::Policy::Abort);
    }
    Assert::setPolicy(Assert::Policy::Abort);
    EXPECT_DEATH(Assert::fail(kMethod, kFile, 444, kText), "Assertion failure in OVInputRoutingTabRowViewController");
}

TEST_F(AssertTest, ReportedFailureLogsMethodFileLineAndText) {
    Assert::setPolicy(Assert::Policy::LogAndReturn);
    LogCapture log(true);
    Assert::fail(kMethod, kFile, 444, kText);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "*** Assertion failure in OVInputRoutingTabRowViewController::onCellClicked:, "
                  "App/Controllers/OVInputRoutingTabRowViewController:444",
                  std::string("*** Internal inconsistency: ") + kText}));
}

}  // namespace
}  // namespace zarn::kit
