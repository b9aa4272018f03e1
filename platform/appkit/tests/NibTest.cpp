// Interface builders in code: outlets, creation-order waking, replaced builders, controllers that
// store their arguments before their nib builds.
#include "platform/appkit/views/NibRegistry.h"
#include "platform/appkit/views/ViewController.h"
#include "platform/foundation/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarn::kit {
namespace {

// Creates controllers through named nib builders and checks what gets built and in which order it
// wakes. Pieces and the controller append to this shared list as they wake, so its order is the
// waking order. The fixture empties the list and registers buildStrip before each test, then puts
// the earlier builder back, since the registry outlives a test. Creating a StripController runs
// the builder registered under the given name, which fills in its outlets before anything wakes.
std::vector<std::string> g_awoken;

class Piece : public Object {
public:
    explicit Piece(std::string n) : name(std::move(n)) {}
    void awakeFromNib() override { g_awoken.push_back(name); }
    std::string name;
    // Weak, because the fader's target is the controller that owns the fader; a strong pointer
    // would keep both alive for good.
    std::weak_ptr<Object> target;
};

class StripController : public ViewController {
public:
    explicit StripController(std::string device) : device(std::move(device)) {}
    // The text shows whether the label outlet was already set when the owner woke.
    void awakeFromNib() override { g_awoken.push_back("owner saw " + (label ? label->name : "no label")); }
    std::string device;
    std::string deviceAtBuild;
    std::shared_ptr<Piece> label;
    std::shared_ptr<Piece> fader;
};

void buildStrip(Object& owner, NibContext& ctx) {
    auto& strip = ctx.ownerAs<StripController>();
    // Copied during the build, so a test can tell that the constructor had stored its argument by
    // then.
    strip.deviceAtBuild = strip.device;
    strip.label = ctx.make<Piece>("label");
    strip.fader = ctx.make<Piece>("fader");
    // shared_from_this() needs an owner already held by a shared_ptr, so a builder cannot run from
    // the owner's constructor.
    strip.fader->target = owner.shared_from_this();
    // No outlet refers to this one; only the nib's own object list can keep it alive.
    ctx.make<Piece>("formatter");
}

class Nib : public testing::Test {
protected:
    void SetUp() override {
        g_awoken.clear();
        // add() hands back the builder it replaces, which TearDown() registers again.
        m_old = NibRegistry::add("TestStripView", buildStrip);
    }
    void TearDown() override { NibRegistry::add("TestStripView", m_old); }
    NibBuilder m_old;
};

TEST_F(Nib, BuildsWiresAndWakesInCreationOrderOwnerLast) {
    auto strip = ViewController::create<StripController>("TestStripView", "Tetrel");
    EXPECT_EQ(strip->deviceAtBuild, "Tetrel");
    ASSERT_TRUE(strip->label && strip->fader);
    EXPECT_EQ(strip->fader->target.lock(), strip);
    EXPECT_EQ(g_awoken, (std::vector<std::string>{"label", "fader", "formatter", "owner saw label"}));
    EXPECT_EQ(strip->nibObjects().size(), 3u);  // the formatter lives on with the controller
    EXPECT_TRUE(strip->isViewLoaded());
    (void)strip->view();  // loads once only
    // Still three pieces and the owner; a second build would have added more entries.
    EXPECT_EQ(g_awoken.size(), 4u);
}

TEST_F(Nib, TestsMayReplaceABuilder) {
    NibBuilder original = NibRegistry::add("TestStripView", [](Object&, NibContext& ctx) { ctx.make<Piece>("stub"); });
    auto strip = ViewController::create<StripController>("TestStripView", "x");
    // The stub sets no outlets, so the owner wakes with a null label.
    EXPECT_EQ(g_awoken, (std::vector<std::string>{"stub", "owner saw no label"}));
    NibRegistry::add("TestStripView", original);
    g_awoken.clear();
    auto again = ViewController::create<StripController>("TestStripView", "x");
    EXPECT_EQ(g_awoken.front(), "label");
}

TEST_F(Nib, AMissingNibIsLoggedAndLeavesTheOwnerUnbuilt) {
    LogCapture log(true);
    auto strip = ViewController::create<StripController>("NoSuchView", "x");
    EXPECT_FALSE(strip->label);
    // Not even the owner's awakeFromNib() ran, as it would have left an entry here.
    EXPECT_TRUE(g_awoken.empty());
    EXPECT_TRUE(log.contains("NoSuchView"));
    EXPECT_FALSE(NibRegistry::contains("NoSuchView"));
    EXPECT_TRUE(NibRegistry::contains("TestStripView"));
}

}  // namespace
}  // namespace zarn::kit
