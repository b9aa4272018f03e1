/*
 * Checks which observers of a notification centre hear a post, in what order, and how observers
 * leave. Handlers append a tag and the notice's name to one shared list, so a single comparison
 * covers both the filtering and the order of delivery. An observer is held through a token that
 * can be reset at any time, even during a delivery or after the centre is gone.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zarn::kit;

namespace {

struct Thing : Object {};

class NotificationCenterTest : public ::testing::Test {
protected:
    NotificationCenter center;
    std::vector<std::string> heard;
    // The tag is copied into the handler, but the list is reached through the fixture, so the
    // handler must not be called after the fixture is gone.
    NotificationCenter::Handler record(const std::string& tag) {
        return [this, tag](const Notification& n) { heard.push_back(tag + ":" + n.name); };
    }
};

TEST_F(NotificationCenterTest, NameAndObjectFilters) {
    auto a = std::make_shared<Thing>();
    auto b = std::make_shared<Thing>();
    // A missing name matches any name, and an empty Value matches any object. An observer that
    // gives both filters hears a post only when both match.
    auto any = center.addObserver(std::nullopt, Value(), record("any"));
    auto byName = center.addObserver("DocumentModified", Value(), record("name"));
    auto byKey = center.addObserver("DocumentModified", Value("mixerLevel"), record("key"));
    auto byObject = center.addObserver("ovClearMeters", a, record("a"));
    auto objectOnly = center.addObserver(std::nullopt, b, record("b"));

    center.post("DocumentModified", Value("mixerLevel"));
    center.post("DocumentModified", Value("mixerMute"));
    center.post("ovClearMeters", a);
    center.post("ovClearMeters", b);
    // A post without an object reaches only "any": the filters on a and b need their own object.
    center.post("ovClearMeters");
    EXPECT_EQ(heard, (std::vector<std::string>{"any:DocumentModified", "name:DocumentModified", "key:DocumentModified",
                                               "any:DocumentModified", "name:DocumentModified", "any:ovClearMeters",
                                               "a:ovClearMeters", "any:ovClearMeters", "b:ovClearMeters",
                                               "any:ovClearMeters"}));
}

TEST_F(NotificationCenterTest, ObjectFiltersMatchByIdentityNotByValue) {
    auto a = std::make_shared<Thing>();
    auto token = center.addObserver("n", a, record("a"));
    // The posted Thing has the same type and no fields to tell it apart, so only identity can keep
    // it from matching.
    center.post("n", Value(std::make_shared<Thing>()));
    EXPECT_TRUE(heard.empty());
    // Once the filter object is gone, a new object (perhaps at the same address) does not match.
    a.reset();
    for (int i = 0; i < 8; ++i) center.post("n", Value(std::make_shared<Thing>()));
    EXPECT_TRUE(heard.empty());
}

TEST_F(NotificationCenterTest, PostCarriesObjectAndUserInfo) {
    Notification got;
    auto t = center.addObserver("ovOverClicked", Value(), [&](const Notification& n) { got = n; });
    center.post("ovOverClicked", Value(3), Dict{{"index", 2}});
    EXPECT_EQ(got.name, "ovOverClicked");
    EXPECT_EQ(got.object, Value(3));
    EXPECT_EQ(got.userInfo.get("index"), Value(2));
}

TEST_F(NotificationCenterTest, RemovalAndAdditionDuringDelivery) {
    // Declared ahead of the handlers so that the first one can change them while a delivery runs.
    // In the first post "second" is removed before its turn, and "late" is added but not yet
    // heard. The second post finds late already set, so no further observer is added, and "late"
    // is heard last.
    ObservationToken second, late;
    auto first = center.addObserver("n", Value(), [&](const Notification&) {
        heard.push_back("first");
        second.reset();
        if (!late) late = center.addObserver("n", Value(), record("late"));
    });
    second = center.addObserver("n", Value(), record("second"));
    auto third = center.addObserver("n", Value(), record("third"));
    center.post("n");
    center.post("n");
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "third:n", "first", "third:n", "late:n"}));
}

TEST_F(NotificationCenterTest, RemoveObserverByOwnerAndTokensOutliveTheCentre) {
    int owner = 0;
    auto t1 = center.addObserver("a", Value(), record("1"), &owner);
    auto t2 = center.addObserver("b", Value(), record("2"), &owner);
    auto t3 = center.addObserver("a", Value(), record("3"));
    // One call removes the owner's observers under both names. The third observer was added
    // without an owner, so it stays and is the one still counted.
    center.removeObserver(&owner);
    center.post("a");
    center.post("b");
    EXPECT_EQ(heard, (std::vector<std::string>{"3:a"}));
    EXPECT_EQ(center.observerCount(), 1u);
    t1.reset();  // already removed: harmless

    // The token outlives the centre that issued it, so its reset has to notice that the centre is
    // gone before doing anything.
    ObservationToken outlives;
    {
        NotificationCenter temp;
        outlives = temp.addObserver("x", Value(), record("x"));
    }
    outlives.reset();  // ASan checks that the dead centre is not touched
}

}  // namespace
