/*
 * Checks key-value coding and observation on a small model whose key table ties names to getters,
 * setters and dependencies. A set by key goes through the typed setter, then tells the observers
 * of that key, and after them those of the keys that depend on it. Observers write into a shared
 * recorder, so the expected lists fix the values and the order together. Observation lasts until
 * its token is reset or the object is invalidated. Sets belong on the main thread; a policy shared
 * by all objects decides whether a set from elsewhere aborts or is forwarded.
 */
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Object.h"
#include "platform/runloop/RunLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace zarn::kit;

namespace {

// A model with plain keys, a setter that notifies by itself, dependent keys (one through a key
// path into another object) and a key computed from two bases.
class Model : public Object {
    KV_CLASS(Model, Object)

    double level() const { return m_level; }
    void setLevel(double v) {
        // Makes a direct call to this setter notify too. setValue() also ends up here, and the
        // change must still be told once, not twice.
        KV_SETTER("level");
        m_level = v;
        ++levelSets;
    }
    std::string name() const { return m_name; }
    // A plain assignment: called directly it tells nobody, so the tests use it to prepare a model
    // quietly. Observers hear of a name only when it is set by key.
    void setName(std::string n) { m_name = std::move(n); }
    int32_t id() const { return m_id; }
    void setId(int32_t v) { m_id = v; }
    Value ids() const { return m_ids; }
    void setIds(Value v) { m_ids = std::move(v); }
    std::shared_ptr<Model> child() const { return m_child; }
    void setChild(std::shared_ptr<Model> c) { m_child = std::move(c); }
    Value children() const { return m_children; }
    void setChildren(Value v) { m_children = std::move(v); }

    // Dependent keys.
    std::string summary() const { return m_name + ":" + std::to_string(m_id); }
    double doubled() const {
        // Counts the reads, so a test can tell whether the old value was fetched. The counter is
        // mutable because the getter is const.
        ++doubledReads;
        return m_level * 2;
    }
    std::string childName() const { return m_child ? m_child->m_name : "-"; }
    std::string loud() const { return summary() + "!"; }

    int levelSets = 0;
    mutable int doubledReads = 0;

private:
    double m_level = 0;
    std::string m_name;
    int32_t m_id = 0;
    Value m_ids;
    std::shared_ptr<Model> m_child;
    Value m_children;
};

// Keys with a setter can be written by name; those with only a getter are read-only. The affecting
// lines form a chain: a change of "name" reaches "summary" and, through it, "loud", although
// "loud" does not name "name" itself.
KV_TABLE(Model) {
    KV_KEY(level, level, setLevel);
    KV_KEY(name, name, setName);
    KV_KEY(id, id, setId);
    KV_KEY(ids, ids, setIds);
    KV_KEY(child, child, setChild);
    KV_KEY(children, children, setChildren);
    KV_GETTER(summary, summary);
    KV_GETTER(doubled, doubled);
    KV_GETTER(childName, childName);
    KV_GETTER(loud, loud);
    KV_AFFECTING(summary, "name", "id");
    KV_AFFECTING(doubled, "level");
    KV_AFFECTING(childName, "child.name");
    KV_AFFECTING(loud, "summary");
}

// Records every change it hears, as "key=new" (or "key=new<old" when old is asked for).
std::string show(const Value& v) { return v.isNull() ? "null" : v.stringValue(); }

// The handlers it gives out point back to it, so it must live as long as they can still be called.
struct Recorder {
    std::vector<std::string> events;
    ObserverFn fn(const std::string& tag = "") {
        return [this, tag](const Change& c) {
            std::string e = tag + c.key + "=" + show(c.newValue);
            // A nil old value means that it was not asked for and is left out. One that was asked
            // for but is empty arrives as null and is written as "<null".
            if (!c.oldValue.isNil()) e += "<" + show(c.oldValue);
            events.push_back(e);
        };
    }
};

class ObjectTest : public ::testing::Test {
protected:
    // The policy is static and survives from one test to the next, so it is set again before each
    // one.
    void SetUp() override { Object::setOffMainPolicy(Object::OffMainPolicy::Abort); }
    std::shared_ptr<Model> m = std::make_shared<Model>();
    Recorder rec;
};

TEST_F(ObjectTest, KeyValueCodingThroughTheKeyTable) {
    m->setValue("level", 2.5);
    m->setValue("name", "Mic");
    m->setValue("id", "12abc");  // typed setters convert: a string's numeric prefix
    EXPECT_EQ(m->level(), 2.5);
    EXPECT_EQ(m->valueForKey("name"), Value("Mic"));
    EXPECT_EQ(m->valueForKey("id"), Value(12));
    EXPECT_EQ(m->valueForKey("summary"), Value("Mic:12"));
    // The set by key reached the C++ setter exactly once, with nothing written past it.
    EXPECT_EQ(m->levelSets, 1);
}

TEST_F(ObjectTest, UndefinedKeysLogThePlatformLineAndAreHarmless) {
    LogCapture log(true);
    EXPECT_TRUE(m->valueForKey("nope").isNil());
    m->setValue("nope", 3);
    m->setValue("summary", "read-only");  // a key without a setter is undefined for writing
    EXPECT_EQ(log.count("valueForUndefinedKey:]: this class is not key value coding-compliant for the key nope."),
              1u);
    EXPECT_EQ(log.count("setValue:forUndefinedKey:]: this class is not key value coding-compliant for the key nope."),
              1u);
    EXPECT_EQ(log.count("for the key summary."), 1u);
    EXPECT_TRUE(log.contains("Model"));
}

TEST_F(ObjectTest, KeyPathsHopThroughObjectsArraysAndDictionaries) {
    auto a = std::make_shared<Model>();
    auto b = std::make_shared<Model>();
    a->setName("A");
    b->setName("B");
    m->setChild(a);
    m->setChildren(Value(Value::Array{a, b, Value(7)}));
    m->setIds(Value(Dict{{"inner", Value(Dict{{"x", 5}})}}));

    EXPECT_EQ(m->valueForKeyPath("child.name"), Value("A"));
    // The element 7 has no keys and gives null, which keeps the results lined up with the array's
    // elements.
    EXPECT_EQ(m->valueForKeyPath("children.name"), Value(Value::Array{"A", "B", Value::null()}));
    EXPECT_EQ(m->valueForKeyPath("ids.inner.x"), Value(5));
    // A path that meets a missing entry, or a number where it needs an object, ends in nil and
    // does not fail.
    EXPECT_TRUE(m->valueForKeyPath("ids.missing.x").isNil());
    EXPECT_TRUE(m->valueForKeyPath("level.x").isNil());

    m->setValueForKeyPath("child.level", 4.0);
    EXPECT_EQ(a->level(), 4.0);
    // The 7 in the array takes no part; the two models are both set.
    m->setValueForKeyPath("children.id", 9);  // sets every object element
    EXPECT_EQ(a->id(), 9);
    EXPECT_EQ(b->id(), 9);
}

TEST_F(ObjectTest, EverySetNotifiesInRegistrationOrderEqualValuesIncluded) {
    // The first flag asks for the new value and the second for the old one. The second observer
    // gives false for the old value, so its events carry no "<".
    auto t1 = m->observe("level", {true, true}, rec.fn("1:"));
    auto t2 = m->observe("level", {true, false}, rec.fn("2:"));
    m->setValue("level", 1.0);
    m->setValue("level", 1.0);
    m->setLevel(2.0);  // a C++ setter notifies by itself
    EXPECT_EQ(rec.events, (std::vector<std::string>{"1:level=1<0", "2:level=1", "1:level=1<1", "2:level=1",
                                                    "1:level=2<1", "2:level=2"}));
}

TEST_F(ObjectTest, NilIsGivenAsNullInChangeRecords) {
    std::vector<Change> changes;
    // An empty value is given as null in the record, so that nil can keep its own meaning there:
    // not asked for.
    auto t = m->observe("ids", {true, true}, [&](const Change& c) { changes.push_back(c); });
    m->setValue("ids", Value(5));
    m->setValue("ids", Value());
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[0].oldValue.isNull());
    EXPECT_EQ(changes[0].newValue, Value(5));
    EXPECT_TRUE(changes[1].newValue.isNull());
    EXPECT_EQ(changes[1].object, m.get());
}

TEST_F(ObjectTest, DependentKeysAreToldOnceAfterTheirBaseWithRecomputedValues) {
    auto t1 = m->observe("loud", {true, true}, rec.fn());
    auto t2 = m->observe("summary", {true, true}, rec.fn());
    auto t3 = m->observe("name", {true, false}, rec.fn());
    auto t4 = m->observe("doubled", {true, false}, rec.fn());
    m->setValue("name", "X");
    m->setValue("level", 3.0);
    // The order follows the dependencies and not the registration: "loud" was observed first but
    // is told last. The name goes from empty to "X" while the id stays 0, so "summary" goes from
    // ":0" to "X:0". Setting the level touches only "doubled", 3 * 2 = 6.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"name=X", "summary=X:0<:0", "loud=X:0!<:0!", "doubled=6"}));
}

TEST_F(ObjectTest, OldValuesAreReadOnlyWhenAnObserverWantsThem) {
    auto t1 = m->observe("doubled", {false, false}, rec.fn());
    m->setValue("level", 1.0);
    // Neither value was asked for, so a getter that may be costly is not called at all.
    EXPECT_EQ(m->doubledReads, 0);
    auto t2 = m->observe("doubled", {false, true}, rec.fn());
    m->setValue("level", 2.0);
    // The one read is for the old value, taken before the set: 1 * 2 = 2. The new value was not
    // asked for, so there is no read afterwards.
    EXPECT_EQ(m->doubledReads, 1);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"doubled=", "doubled=", "doubled=<2"}));
}

TEST_F(ObjectTest, NestedChangePairsNotifyOnceAtTheOutermost) {
    auto t1 = m->observe("level", {true, true}, rec.fn());
    auto t2 = m->observe("doubled", {true, false}, rec.fn());
    // The outermost call is the one that fixes the old value, 0. The inner pairs only deepen the
    // nesting, so nothing is told until the last didChange closes it.
    m->willChange("level");
    m->willChange("level");
    m->setLevel(5);  // a third nested pair
    m->didChange("level");
    EXPECT_TRUE(rec.events.empty());
    m->didChange("level");
    EXPECT_EQ(rec.events, (std::vector<std::string>{"level=5<0", "doubled=10"}));
    // A didChange without willChange still notifies.
    rec.events.clear();
    // With no willChange before it there is no old value to report, so the record carries null
    // there. The dependent key is told as well.
    m->didChange("level");
    EXPECT_EQ(rec.events, (std::vector<std::string>{"level=5<null", "doubled=10"}));
}

TEST_F(ObjectTest, RemovalAndAdditionDuringDelivery) {
    // The tokens exist before the observers because the first handler resets two of them and fills
    // the fourth while it runs.
    ObservationToken t1, t2, t3;
    ObservationToken late;
    t1 = m->observe("level", {true, false}, [&](const Change& c) {
        rec.events.push_back("1=" + c.newValue.stringValue());
        t2.reset();  // removed before its turn: skipped
        if (!late) late = m->observe("level", {true, false}, rec.fn("late:"));  // hears the next change
        t1.reset();  // removing itself while running is harmless
    });
    t2 = m->observe("level", {true, false}, rec.fn("2:"));
    t3 = m->observe("level", {true, false}, rec.fn("3:"));
    m->setValue("level", 1.0);
    m->setValue("level", 2.0);
    // In the first set, observer 2 is removed before its turn and "late" is not yet heard. By the
    // second set observer 1 has removed itself, which leaves 3 and then "late", in order of
    // registration.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"1=1", "3:level=1", "3:level=2", "late:level=2"}));
    ObservationToken empty;
    empty.reset();  // an empty token is harmless
    t2.reset();     // so is a spent one
}

TEST_F(ObjectTest, KeyPathObservationRetargetsWhenAnIntermediateChanges) {
    auto a = std::make_shared<Model>();
    auto b = std::make_shared<Model>();
    a->setName("a");
    b->setName("b");
    m->setChild(a);
    auto t = m->observe("child.name", {true, true}, rec.fn());
    a->setValue("name", "a2");
    // Replacing the child counts as a change of the path's end value: the old one is read through
    // a ("a2") and the new one through b ("b"). The observation then moves from a to b.
    m->setValue("child", b);
    a->setValue("name", "ignored");  // no longer on the path
    b->setValue("name", "b2");
    m->setValue("child", Value());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"child.name=a2<a", "child.name=b<a2", "child.name=b2<b",
                                                    "child.name=null<b2"}));
    // Once the token is gone, neither the root nor the intermediate keep its observations (the
    // model's own dependent key "childName" keeps one at each).
    m->setValue("child", a);
    // The counts are taken just before the reset, so the dependent key's own observations cancel
    // out and the difference is the token's share alone.
    const size_t onRoot = m->observationCount(), onChild = a->observationCount();
    t.reset();
    EXPECT_EQ(m->observationCount(), onRoot - 1);
    EXPECT_EQ(a->observationCount(), onChild - 1);
    // b left the path when the child was set to empty, and at that point every observation on it
    // was dropped.
    EXPECT_EQ(b->observationCount(), 0u);
}

TEST_F(ObjectTest, AnArrayOnAPathIsNotObservedElementwise) {
    auto a = std::make_shared<Model>();
    m->setChildren(Value(Value::Array{a}));
    auto t = m->observe("children.name", {true, false}, rec.fn());
    a->setValue("name", "quiet");
    EXPECT_TRUE(rec.events.empty());
    // Nothing is attached to the element, so its rename went unheard. Only replacing the whole
    // array is a change, and the names are then collected afresh.
    EXPECT_EQ(a->observationCount(), 0u);
    m->setValue("children", Value(Value::Array{a}));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"children.name=(\"quiet\")"}));
}

TEST_F(ObjectTest, ACrossObjectDependentPathRetargets) {
    auto a = std::make_shared<Model>();
    auto b = std::make_shared<Model>();
    a->setName("a");
    b->setName("b");
    // "childName" depends on the path "child.name", so both a new child and a rename of the
    // current child must reach its observers. The new value is computed by the getter, which is
    // why the event shows the bare name.
    auto t = m->observe("childName", {true, false}, rec.fn());
    m->setValue("child", a);
    a->setValue("name", "a1");
    m->setValue("child", b);
    a->setValue("name", "a2");  // the old intermediate no longer counts
    b->setValue("name", "b1");
    EXPECT_EQ(rec.events, (std::vector<std::string>{"childName=a", "childName=a1", "childName=b", "childName=b1"}));
}

TEST_F(ObjectTest, InvalidateDropsEveryObservationSilently) {
    auto a = std::make_shared<Model>();
    m->setChild(a);
    auto t1 = m->observe("level", {true, false}, rec.fn());
    auto t2 = m->observe("child.name", {true, false}, rec.fn());
    // Invalidation takes effect for plain keys and key paths alike and sends no last event. The
    // tokens are left spent, and resetting them later does nothing.
    m->invalidate();
    m->setValue("level", 1.0);
    m->setValue("child", Value());
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(m->observationCount(), 0u);
    t1.reset();
    t2.reset();
}

TEST_F(ObjectTest, TokensOutliveTheirObjectsSafely) {
    ObservationToken t1, t2;
    {
        auto gone = std::make_shared<Model>();
        gone->setChild(std::make_shared<Model>());
        t1 = gone->observe("level", {true, false}, rec.fn());
        // This observation spans two objects, the parent and its child, and both are freed at the
        // end of the block while the token still exists.
        t2 = gone->observe("child.name", {true, false}, rec.fn());
    }
    t1.reset();
    t2.reset();  // ASan checks that nothing freed is touched
    EXPECT_TRUE(rec.events.empty());
}

TEST_F(ObjectTest, AnObserverMayDropTheLastReferenceToTheObject) {
    std::shared_ptr<Model> holder = std::make_shared<Model>();
    // The set goes through a raw pointer because the first handler empties holder while it runs.
    // The object has to stay alive until the delivery is over, since the second observer is still
    // told. After the set returns, raw must not be used again.
    Model* raw = holder.get();
    auto t = holder->observe("level", {true, false}, [&](const Change&) { holder.reset(); });
    auto t2 = raw->observe("level", {true, false}, rec.fn());
    raw->setValue("level", 1.0);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"level=1"}));
}

TEST_F(ObjectTest, HandlesAndWeakRefs) {
    auto a = std::make_shared<Model>();
    // Neither the handle nor the weak reference keeps the object alive: once a is reset, nothing
    // is left to lock.
    ObjectHandle h(a);
    WeakRef<Model> w(a);
    EXPECT_EQ(h.lock(), a);
    EXPECT_EQ(h.lockAs<Model>(), a);
    EXPECT_EQ(w.lock(), a);
    a.reset();
    EXPECT_EQ(h.lock(), nullptr);
    EXPECT_TRUE(w.expired());
}

TEST(ObjectThreads, ASetOffTheMainThreadAborts) {
    Object::setOffMainPolicy(Object::OffMainPolicy::Abort);
    auto m = std::make_shared<Model>();
    // The statement runs in a child process, so the abort does not end the test run. The expected
    // text is matched against what that child writes to its error stream.
    EXPECT_DEATH(
        {
            std::thread t([&] { m->setValue("level", 1.0); });
            t.join();
        },
        "called off the main thread");
}

}  // namespace

namespace {

TEST(ObjectThreads, InReleaseASetOffTheMainThreadIsLoggedAndForwardedToMain) {
    LogCapture log(true);
    Object::setOffMainPolicy(Object::OffMainPolicy::LogAndPost);
    auto m = std::make_shared<Model>();
    std::vector<std::string> heard;
    auto t = m->observe("level", {true, false}, [&](const Change& c) {
        EXPECT_TRUE(zarn::kit::MainThread::isMainThread());
        heard.push_back(c.newValue.stringValue());
    });
    std::thread worker([&] { m->setValue("level", 6.0); });
    worker.join();
    // Reading after the join is free of a race. The set is still waiting in the main queue at this
    // point, and the drain below applies it and tells the observer there.
    EXPECT_EQ(m->level(), 0.0);  // not applied on the worker
    EXPECT_TRUE(log.contains("called off the main thread"));
    zarn::RunLoop::main().drain();
    EXPECT_EQ(m->level(), 6.0);
    EXPECT_EQ(heard, (std::vector<std::string>{"6"}));
    // The policy is shared by the whole process, so it is put back for the tests that run
    // afterwards.
    Object::setOffMainPolicy(Object::OffMainPolicy::Abort);
}

}  // namespace
