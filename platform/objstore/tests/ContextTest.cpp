/*
 * Exercises the object store's Context with a three-entity schema: inserting, fetching, inverse
 * upkeep, hook order, deletes, saving, loading and teardown. Each test gets a fixture with a new
 * Context, and Device and Channel append their hook calls to the vector that g_hooks points at,
 * which SetUp sets and TearDown clears. Store files go into a temporary directory that is removed
 * with the fixture. What was saved is checked by loading the file into a further Context over the
 * same schema, so the values compared come from the file and not from the objects that wrote it.
 */
#include "platform/foundation/LogCapture.h"
#include "platform/objstore/Context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

using namespace zarn::kit;
namespace fs = std::filesystem;

namespace {

// Owns a fresh directory for one fixture: made in the constructor, removed with its contents in
// the destructor.
class TempDir {
public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "objstore-XXXXXX").string();
        // mkdtemp replaces the X characters in place, hence the writable buffer. Without a
        // directory no file test can run, so a failure ends the whole run.
        if (!::mkdtemp(t.data())) std::abort();
        m_path = t;
    }
    ~TempDir() { fs::remove_all(m_path); }
    std::string file(const std::string& name) const { return (fs::path(m_path) / name).string(); }

private:
    std::string m_path;
};

// A file that cannot be opened reads as an empty string, not as an error. SaveErrors compares two
// such reads to see whether a save touched the file.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Records the hooks in the order they run.
std::vector<std::string>* g_hooks = nullptr;
// Counts over the whole process and is not reset between tests, so the expected value of 1 means
// one call however many Devices are made.
int g_deviceClassInits = 0;

// Writes each hook as a line of text, so that a test can compare the complete sequence, arguments
// included, with one vector.
class Device : public ManagedObject {
public:
    void awakeFromInsert() override { hook("awake"); }
    void prepareForDeletion() override {
        // The relationships are still intact here.
        hook("prepare " + valueForKey("name").stringValue() + " channels=" +
             std::to_string(relatedObjects("channels").size()));
    }
    // The name is part of the entry, which shows that the values can still be read both before and
    // after the object turns into a fault.
    void willTurnIntoFault() override { hook("willFault " + primitiveValueForKey("name").stringValue()); }
    void didTurnIntoFault() override { hook("didFault " + primitiveValueForKey("name").stringValue()); }
    void attributeEdited(std::string_view key, const Value& v) override {
        hook("edited " + std::string(key) + "=" + (v.isNull() ? "null" : v.stringValue()));
    }
    void initializeClass() override { ++g_deviceClassInits; }

private:
    void hook(const std::string& s) {
        // The pointer is null outside SetUp and TearDown, and hooks that run then are dropped.
        if (g_hooks) g_hooks->push_back(s);
    }
};

// Records its preparation alone. Channels also turn into faults, but no entry for that appears in
// the expected lists.
class Channel : public ManagedObject {
public:
    void prepareForDeletion() override {
        if (g_hooks) g_hooks->push_back("prepare channel " + primitiveValueForKey("index").stringValue());
    }
};

std::shared_ptr<const Schema> makeSchema() {
    std::vector<EntityDesc> entities;
    // The two to-many relationships differ in their delete rule: deleting a Device takes its
    // channels along and leaves its mixers alive. The fetched list gives no sort key, so it falls
    // back to "index", which Channel has.
    entities.push_back(EntityDesc{
        "Device",
        [] { return std::make_shared<Device>(); },
        {{"name", AttributeType::String},
         {"audioObjectID", AttributeType::Integer64},
         {"element", AttributeType::Integer32},
         {"level", AttributeType::Double},
         {"gain", AttributeType::Float},
         {"enabled", AttributeType::Boolean},
         {"blob", AttributeType::Binary},
         {"serial", AttributeType::String, /*optional=*/true}},
        {{"channels", "Channel", true, "device", DeleteRule::Cascade},
         {"mixerSet", "Mixer", true, "device", DeleteRule::Nullify}},
        {{"sortedChannels", "Channel",
          [](ManagedObject& owner, ManagedObject& c) { return c.relatedObject("device").get() == &owner; }, ""}},
    });
    // "partner" is its own inverse: the check in Schema finds the relationship itself, as its
    // target is Channel and its inverse "partner". This makes the pairing one-to-one and
    // symmetrical.
    entities.push_back(EntityDesc{
        "Channel",
        [] { return std::make_shared<Channel>(); },
        {{"index", AttributeType::Integer32}, {"name", AttributeType::String}},
        {{"device", "Device", false, "channels", DeleteRule::Nullify},
         {"partner", "Channel", false, "partner", DeleteRule::Nullify}},
        {},
    });
    // With no factory a Mixer is a plain ManagedObject and records no hooks. Its label is the one
    // required attribute in this schema, so saving a Mixer without a label is how SaveErrors
    // provokes a validation failure.
    entities.push_back(EntityDesc{
        "Mixer",
        nullptr,
        {{"mixerIndex", AttributeType::Integer32}, {"label", AttributeType::String, /*optional=*/false}},
        {{"device", "Device", false, "mixerSet", DeleteRule::Nullify}},
        {},
    });
    return std::make_shared<Schema>(std::move(entities));
}

class ContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        Object::setOffMainPolicy(Object::OffMainPolicy::Abort);
        // GoogleTest makes a new fixture for each test, so the pointer must be set to the current
        // fixture's vector every time.
        g_hooks = &hooks;
    }
    // The Context is destroyed after TearDown and turns its objects into faults then. Clearing the
    // pointer first keeps those hooks out and leaves no pointer to a dead fixture.
    void TearDown() override { g_hooks = nullptr; }

    // Leaves "awake" and an "edited name" entry in hooks, which is why tests that compare the
    // whole list clear it after their setup.
    std::shared_ptr<ManagedObject> device(const std::string& name) {
        auto d = ctx.insert("Device");
        d->setValue("name", name);
        return d;
    }
    // Attaches the channel from the to-one side, so the owner's "channels" list is filled through
    // the inverse. Without an owner the channel stays unattached.
    std::shared_ptr<ManagedObject> channel(int index, const std::shared_ptr<ManagedObject>& owner = nullptr) {
        auto c = ctx.insert("Channel");
        c->setValue("index", index);
        if (owner) c->setValue("device", owner);
        return c;
    }
    // An attribute without a value comes out as an empty string, so a nameless device still takes
    // a place in the result.
    static std::vector<std::string> names(const std::vector<std::shared_ptr<ManagedObject>>& objects,
                                          const char* key = "name") {
        std::vector<std::string> out;
        for (const auto& o : objects) out.push_back(o->valueForKey(key).stringValue());
        return out;
    }

    // Members are destroyed in reverse order: hooks and schema are declared before ctx so that
    // both outlive it, and ctx needs schema for its own initialisation.
    std::vector<std::string> hooks;
    std::shared_ptr<const Schema> schema = makeSchema();
    Context ctx{schema};
    TempDir dir;
};

TEST_F(ContextTest, InsertFetchAndSort) {
    // The names go in as b, a, c so that insertion order and sorted order cannot be confused.
    auto b = device("b");
    auto a = device("a");
    auto c = device("c");
    // The unset name shows where a missing value sorts, and the channel after it shows that a
    // fetch leaves other entities out.
    auto nameless = ctx.insert("Device");
    channel(1);
    EXPECT_EQ(std::dynamic_pointer_cast<Device>(b) != nullptr, true);
    // insert runs awakeFromInsert before it returns, so this entry comes ahead of the edit that
    // sets the name.
    EXPECT_EQ(hooks[0], "awake");
    EXPECT_EQ(g_deviceClassInits, 1);
    // An unknown entity name gives a null object here, while the fetch further down reports it
    // through ok and error.
    EXPECT_EQ(ctx.insert("NoSuchEntity"), nullptr);

    FetchResult all = ctx.fetch({"Device", nullptr, {}});
    ASSERT_TRUE(all.ok);
    EXPECT_EQ(names(all.objects), (std::vector<std::string>{"b", "a", "c", ""}));  // insertion order
    FetchResult sorted = ctx.fetch({"Device", nullptr, {{"name", true}}});
    EXPECT_EQ(names(sorted.objects), (std::vector<std::string>{"", "a", "b", "c"}));  // no value first
    // The predicate runs per object and drops the nameless device; false in the sort key means
    // descending.
    FetchResult desc = ctx.fetch({"Device", [](ManagedObject& o) { return !o.valueForKey("name").isNil(); },
                                  {{"name", false}}});
    EXPECT_EQ(names(desc.objects), (std::vector<std::string>{"c", "b", "a"}));
    FetchResult bad = ctx.fetch({"Nope", nullptr, {}});
    EXPECT_FALSE(bad.ok);
    EXPECT_FALSE(bad.error.empty());
}

TEST_F(ContextTest, RelationshipsKeepInversesAndInsertionOrder) {
    auto d1 = device("d1");
    auto d2 = device("d2");
    // Attaching 3 before 1 makes the relationship's order (3, 1, 2) differ from the order by index
    // (1, 2, 3) that the fetched list must give.
    auto c3 = channel(3, d1);
    auto c1 = channel(1, d1);
    auto c2 = ctx.insert("Channel");
    c2->setValue("index", 2);
    // Adding from the to-many side must set the channel's "device" as well, which is checked
    // below.
    d1->addObject("channels", c2);
    EXPECT_EQ(names(d1->relatedObjects("channels"), "index"), (std::vector<std::string>{"3", "1", "2"}));
    EXPECT_EQ(c2->relatedObject("device"), d1);
    // The fetched list is computed per access and sorted by "index".
    EXPECT_EQ(names(d1->fetchedList("sortedChannels"), "index"), (std::vector<std::string>{"1", "2", "3"}));
    // A key path through a list collects the last key from each element, in the list's order.
    EXPECT_EQ(d1->valueForKeyPath("sortedChannels.index"), Value(Value::Array{1, 2, 3}));

    // Moving a channel takes it out of its old device; both sides notify.
    std::vector<std::string> heard;
    // The new value is the complete list after the change, so its size tells how many channels
    // remain.
    auto t1 = d1->observe("channels", {true, false}, [&](const Change& c) {
        heard.push_back("d1 " + std::to_string(c.newValue.asArray().size()));
    });
    auto t2 = d2->observe("channels", {true, false}, [&](const Change& c) {
        heard.push_back("d2 " + std::to_string(c.newValue.asArray().size()));
    });
    c3->setValue("device", d2);
    // d1 goes from three channels to two and d2 from none to one; the old owner is told first.
    EXPECT_EQ(heard, (std::vector<std::string>{"d1 2", "d2 1"}));
    EXPECT_EQ(names(d1->relatedObjects("channels"), "index"), (std::vector<std::string>{"1", "2"}));
    // Replacing the whole list moves c1 over and keeps c3, which d2 already had. Only channel 2 is
    // then left in d1.
    d2->setValue("channels", Value(Value::Array{c1, c3}));  // takes c1 from d1 as well
    EXPECT_EQ(c1->relatedObject("device"), d2);
    EXPECT_EQ(names(d1->relatedObjects("channels"), "index"), (std::vector<std::string>{"2"}));
    d2->removeObject("channels", c3);
    EXPECT_EQ(c3->relatedObject("device"), nullptr);

    // One-to-one: taking a partner releases the previous pair.
    c1->setValue("partner", c2);
    EXPECT_EQ(c2->relatedObject("partner"), c1);
    // c1 and c2 are paired at this point. Giving c2 to c3 must change three objects: c3 and c2
    // point at each other, and c1 is left with none.
    c3->setValue("partner", c2);
    EXPECT_EQ(c2->relatedObject("partner"), c3);
    EXPECT_EQ(c1->relatedObject("partner"), nullptr);
}

TEST_F(ContextTest, AttributeEditedRunsBeforeObservers) {
    auto d = device("x");
    hooks.clear();
    // The observer writes into the same vector as the hooks, so the order between the two kinds of
    // call becomes visible.
    auto t = d->observe("name", {true, false}, [&](const Change& c) { hooks.push_back("observer " + c.newValue.stringValue()); });
    d->setValue("name", "y");
    d->setValue("name", Value());
    d->setValue("level", 1.5);
    d->setPrimitiveValue("name", "quiet");  // no notifications
    // Both edits of "name" give a hook and then an observer entry. "level" has no observer and
    // gives the hook alone, and the primitive set adds nothing: 2 + 2 + 1 entries.
    EXPECT_EQ(hooks, (std::vector<std::string>{"edited name=y", "observer y", "edited name=null", "observer <null>",
                                               "edited level=1.5"}));
}

TEST_F(ContextTest, CascadeAndNullifyDeletes) {
    auto d = device("dev");
    auto c1 = channel(1, d);
    auto c2 = channel(2, d);
    auto m = ctx.insert("Mixer");
    m->setValue("device", d);
    hooks.clear();
    // d, c1 and c2 keep the objects in memory through the delete. The handles and the weak
    // reference must therefore go null because the object is deleted, not because it is freed.
    ObjectHandle handle(d);
    ObjectHandle channelHandle(c1);
    WeakRef<ManagedObject> weak(c2);

    ctx.deleteObject(d);
    // The owner is prepared first, with both channels still attached, then the channels in
    // relationship order. The owner turns into a fault after its cascade has been prepared.
    EXPECT_EQ(hooks, (std::vector<std::string>{"prepare dev channels=2", "prepare channel 1", "prepare channel 2",
                                               "willFault dev", "didFault dev"}));
    EXPECT_TRUE(d->isDeleted());
    EXPECT_TRUE(c1->isDeleted());
    EXPECT_TRUE(c2->isDeleted());
    EXPECT_FALSE(m->isDeleted());
    EXPECT_EQ(m->relatedObject("device"), nullptr);  // nullified
    EXPECT_EQ(handle.lock(), nullptr);
    EXPECT_EQ(channelHandle.lock(), nullptr);
    EXPECT_EQ(weak.lock(), nullptr);
    EXPECT_TRUE(ctx.fetch({"Device", nullptr, {}}).objects.empty());
    EXPECT_TRUE(ctx.fetch({"Channel", nullptr, {}}).objects.empty());
    EXPECT_EQ(ctx.fetch({"Mixer", nullptr, {}}).objects.size(), 1u);
    // Deleting twice must not run the hooks again, so the count stays at the five entries above.
    ctx.deleteObject(d);  // again: nothing
    EXPECT_EQ(hooks.size(), 5u);
}

TEST_F(ContextTest, DeletedObjectsAreInert) {
    LogCapture log(true);
    auto d = device("dev");
    auto c = channel(1, d);
    int heard = 0;
    auto t = d->observe("name", {true, false}, [&](const Change&) { ++heard; });
    // This observation reaches the device through its channel. The cascade deletes the channel
    // too, and neither observer may hear of the deletion or of the later edits.
    auto t2 = c->observe("device.name", {true, false}, [&](const Change&) { ++heard; });
    ctx.deleteObject(d);
    EXPECT_EQ(d->valueForKey("name"), Value("dev"));  // last values stay readable
    d->setValue("name", "changed");
    // The new channel is alive and its would-be owner is not; the call must be harmless.
    d->addObject("channels", channel(2));
    EXPECT_EQ(d->valueForKey("name"), Value("dev"));
    EXPECT_EQ(heard, 0);
    // Deletion drops the observations although their tokens, t and t2, are still held.
    EXPECT_EQ(d->observationCount(), 0u);
    EXPECT_TRUE(log.contains("deleted"));
    // A deleted object cannot be related to anything.
    auto m = ctx.insert("Mixer");
    m->setValue("device", d);
    EXPECT_EQ(m->relatedObject("device"), nullptr);
}

TEST_F(ContextTest, RoundTripKeepsValuesAndOrderAcrossStores) {
    const std::string first = dir.file("first.store");
    const std::string second = dir.file("second.store");
    // Missing is no failure here: the path is still registered, and the save below creates the
    // file.
    ASSERT_EQ(ctx.addStore(first).status, StoreStatus::Missing);
    {
        auto d = device("Tésmor ✓");
        // The lowest 64-bit value has no positive counterpart, so a writer or parser that handles
        // sign and digits apart would show up here.
        d->setValue("audioObjectID", Value(std::numeric_limits<int64_t>::min()));
        d->setValue("element", Value(0xFFFFFFFFu));  // a 32-bit field's unsigned value
        d->setValue("level", -0.1);
        // 0.1f differs from 0.1 as a double, so the checks after loading ask for the float kind as
        // well as for the value.
        d->setValue("gain", 0.1f);
        d->setValue("enabled", true);
        // The length is given because the first byte is zero and would end a C string at once.
        d->setValue("blob", Value::bytes("\x00\xff\x10", 3));
        auto other = device("other");
        other->setValue("element", -5);
        other->setValue("audioObjectID", Value(~uint64_t{0}));  // stored as its bit pattern
        // The indexes are out of order on purpose: a loader that sorted them would give 3, 5, 9 in
        // place of 5, 3, 9.
        for (int i : {5, 3, 9}) channel(i, d);
        auto m = ctx.insert("Mixer");
        m->setValue("label", "mix");
        m->setValue("device", d);
    }
    ASSERT_EQ(ctx.save(), std::nullopt);
    EXPECT_FALSE(ctx.hasChanges());

    Context back(schema);
    ASSERT_EQ(back.addStore(first).status, StoreStatus::Ok);
    auto devices = back.fetch({"Device", nullptr, {}}).objects;
    ASSERT_EQ(devices.size(), 2u);
    auto d = devices[0];
    EXPECT_EQ(d->valueForKey("name"), Value("Tésmor ✓"));
    EXPECT_EQ(d->valueForKey("audioObjectID"), Value(std::numeric_limits<int64_t>::min()));
    EXPECT_EQ(d->valueForKey("element").unsignedIntValue(), 0xFFFFFFFFu);
    EXPECT_EQ(devices[1]->valueForKey("element"), Value(-5));
    EXPECT_EQ(devices[1]->valueForKey("audioObjectID").unsignedLongLongValue(), ~uint64_t{0});
    EXPECT_EQ(d->valueForKey("level"), Value(-0.1));
    EXPECT_TRUE(d->valueForKey("gain").isFloatMade());
    EXPECT_EQ(d->valueForKey("gain").floatValue(), 0.1f);
    // Value keeps booleans as a kind of their own, which must come back as Bool and not as a
    // number.
    EXPECT_EQ(d->valueForKey("enabled").kind(), Value::Kind::Bool);
    EXPECT_EQ(d->valueForKey("blob"), Value::bytes("\x00\xff\x10", 3));
    EXPECT_TRUE(d->valueForKey("serial").isNil());
    EXPECT_EQ(names(d->relatedObjects("channels"), "index"), (std::vector<std::string>{"5", "3", "9"}));
    // Compares pointers: both sides of the relationship must lead to the same loaded object.
    EXPECT_EQ(d->relatedObjects("channels")[1]->relatedObject("device"), d);
    auto mixers = back.fetch({"Mixer", nullptr, {}}).objects;
    ASSERT_EQ(mixers.size(), 1u);
    EXPECT_EQ(mixers[0]->relatedObject("device"), d);
    // The object's identity is kept in the file, so the original and the loaded copy have equal
    // IDs.
    EXPECT_EQ(d->objectID(), ctx.fetch({"Device", nullptr, {}}).objects[0]->objectID());

    // A second store: its objects go back to it; new objects go to the first store.
    ASSERT_EQ(back.addStore(second).status, StoreStatus::Missing);
    // The loaded objects go back to the first file, and the second is created with no objects.
    // That is why a Context on the second file alone reports Ok and has nothing registered.
    ASSERT_EQ(back.save(), std::nullopt);
    Context third(schema);
    ASSERT_EQ(third.addStore(second).status, StoreStatus::Ok);
    EXPECT_TRUE(third.registeredObjects().empty());
    auto extra = third.insert("Device");
    extra->setValue("name", "extra");
    ASSERT_EQ(third.save(), std::nullopt);
    Context fourth(schema);
    ASSERT_EQ(fourth.addStore(second).status, StoreStatus::Ok);
    EXPECT_EQ(names(fourth.fetch({"Device", nullptr, {}}).objects), (std::vector<std::string>{"extra"}));

    // Loading the same file twice gives two sets of objects with distinct identities.
    ASSERT_EQ(fourth.addStore(first).status, StoreStatus::Ok);
    ASSERT_EQ(fourth.addStore(first).status, StoreStatus::Ok);
    auto loaded = fourth.fetch({"Device", nullptr, {}}).objects;
    // One "extra" plus two devices from each of the two loads. Positions 1 and 3 are the same file
    // entry, loaded first and second, and still need different IDs.
    ASSERT_EQ(loaded.size(), 5u);
    EXPECT_NE(loaded[1]->objectID(), loaded[3]->objectID());
}

TEST_F(ContextTest, DeletedObjectsLeaveTheStoreAtTheNextSave) {
    const std::string path = dir.file("s.store");
    (void)ctx.addStore(path);
    auto a = device("a");
    auto b = device("b");
    ASSERT_EQ(ctx.save(), std::nullopt);
    // The first save has already written both devices, so the second one must remove "a" from the
    // file and not just skip it.
    ctx.deleteObject(a);
    ASSERT_EQ(ctx.save(), std::nullopt);
    Context back(schema);
    ASSERT_EQ(back.addStore(path).status, StoreStatus::Ok);
    EXPECT_EQ(names(back.fetch({"Device", nullptr, {}}).objects), (std::vector<std::string>{"b"}));
}

TEST_F(ContextTest, SaveErrors) {
    const std::string path = dir.file("s.store");
    (void)ctx.addStore(path);
    device("kept");
    ASSERT_EQ(ctx.save(), std::nullopt);
    // The bytes of a good save serve as the reference: equal after a failed save, different after
    // the next successful one.
    const std::string saved = readFile(path);

    // Validation: a nil required attribute fails with 1560 and one detail each; nothing is written.
    auto m1 = ctx.insert("Mixer");
    auto m2 = ctx.insert("Mixer");
    // A valid object among the invalid ones: it must not be written either, since a save is all or
    // nothing.
    device("unsaved");
    std::optional<SaveError> e = ctx.save();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 1560);
    EXPECT_EQ(e->details.size(), 2u);
    EXPECT_NE(e->details[0].find("label"), std::string::npos);
    EXPECT_EQ(readFile(path), saved);
    // The failed save keeps the changes pending, so the same Context can save once the labels are
    // set.
    EXPECT_TRUE(ctx.hasChanges());

    // I/O: a store under a path that cannot be written (a file where a folder must be) fails with
    // 512 and the system's text; the old file is left intact.
    m1->setValue("label", "1");
    m2->setValue("label", "2");
    Context other(schema);
    const std::string notAFolder = dir.file("plain");
    // The temporary stream closes at the end of the statement, leaving a regular file. Using it as
    // a folder in the next path makes the system answer ENOTDIR.
    std::ofstream(notAFolder) << "x";
    (void)other.addStore(notAFolder + "/s.store");
    other.insert("Device");
    e = other.save();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 512);
    EXPECT_NE(e->description.find(std::strerror(ENOTDIR)), std::string::npos) << e->description;
    // The failure of the other Context has no effect on this one, which saves now that both mixers
    // have a label.
    EXPECT_EQ(ctx.save(), std::nullopt);
    EXPECT_NE(readFile(path), saved);

    // No store at all.
    Context none(schema);
    none.insert("Device");
    e = none.save();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 512);
}

TEST_F(ContextTest, StoreFilesThatCannotBeLoaded) {
    LogCapture log(true);
    // Wraps entries in a correct version 1 envelope, so that a case built with it differs from a
    // loadable file in its entries alone.
    auto store = [](const std::string& objects) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>version</key>"
               "<integer>1</integer><key>objects</key><array>" +
               objects + "</array></dict></plist>";
    };
    const std::string okEntry =
        "<dict><key>entity</key><string>Device</string><key>id</key><string>a</string></dict>";
    struct Case {
        const char* name;
        std::string text;
        StoreStatus status;
    };
    // The truncated case cuts at 120 characters, one short of the end of the closing tag of the
    // "objects" key (38 + 21 + 6 + 18 + 20 + 18 = 121). In "repeated id" the first entry is valid
    // by itself, yet nothing of the file may stay.
    const Case cases[] = {
        {"empty", "", StoreStatus::Empty},
        {"valid", store(okEntry), StoreStatus::Ok},
        {"not xml", "garbage", StoreStatus::Malformed},
        {"truncated", store(okEntry).substr(0, 120), StoreStatus::Malformed},
        {"array root", "<plist version=\"1.0\"><array/></plist>", StoreStatus::Malformed},
        {"no version",
         "<plist version=\"1.0\"><dict><key>objects</key><array/></dict></plist>", StoreStatus::Malformed},
        {"version 2",
         "<plist version=\"1.0\"><dict><key>version</key><integer>2</integer><key>objects</key><array/></dict>"
         "</plist>",
         StoreStatus::Malformed},
        {"unknown entity", store("<dict><key>entity</key><string>Nope</string><key>id</key><string>a</string></dict>"),
         StoreStatus::Malformed},
        {"no id", store("<dict><key>entity</key><string>Device</string></dict>"), StoreStatus::Malformed},
        {"repeated id", store(okEntry + okEntry), StoreStatus::Malformed},
        {"wrong attribute kind",
         store("<dict><key>entity</key><string>Device</string><key>id</key><string>a</string><key>attributes</key>"
               "<dict><key>level</key><string>loud</string></dict></dict>"),
         StoreStatus::Malformed},
        {"wrong relationship shape",
         store("<dict><key>entity</key><string>Device</string><key>id</key><string>a</string>"
               "<key>relationships</key><dict><key>channels</key><string>x</string></dict></dict>"),
         StoreStatus::Malformed},
        {"entry not a dictionary", store("<string>x</string>"), StoreStatus::Malformed},
    };
    for (const Case& c : cases) {
        Context fresh(schema);
        AddStoreResult r = fresh.addStoreFromData(dir.file("x.store"), c.text);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.error;
        // Malformed text must leave the Context untouched, with no store path and no objects.
        // Empty text still adds the store, as a place to save to, but registers nothing.
        const bool shouldAdd = c.status != StoreStatus::Malformed;
        EXPECT_EQ(r.added, shouldAdd) << c.name;
        EXPECT_EQ(fresh.storePaths().size(), shouldAdd ? 1u : 0u) << c.name;
        EXPECT_EQ(fresh.registeredObjects().size(), c.status == StoreStatus::Ok ? 1u : 0u) << c.name;
    }

    // From files: missing, a folder, and the same malformed text on disk.
    Context fresh(schema);
    EXPECT_EQ(fresh.addStore(dir.file("absent.store")).status, StoreStatus::Missing);
    // A folder exists but cannot be read as a file, which is reported apart from a path that does
    // not exist.
    fs::create_directory(dir.file("folder.store"));
    EXPECT_EQ(fresh.addStore(dir.file("folder.store")).status, StoreStatus::Unreadable);
    std::ofstream(dir.file("bad.store")) << "<plist><dict>";
    EXPECT_EQ(fresh.addStore(dir.file("bad.store")).status, StoreStatus::Malformed);
    // Opening the stream for writing is enough to create the file with no bytes in it.
    std::ofstream(dir.file("empty.store")).flush();
    EXPECT_EQ(fresh.addStore(dir.file("empty.store")).status, StoreStatus::Empty);
}

TEST_F(ContextTest, TeardownTurnsObjectsIntoFaultsAndLeavesThemInert) {
    // Declared outside the block so that the object outlives its Context.
    std::shared_ptr<ManagedObject> survivor;
    ObjectHandle handle;
    {
        Context temp(schema);
        survivor = temp.insert("Device");
        survivor->setValue("name", "s");
        handle = ObjectHandle(survivor);
        EXPECT_NE(handle.lock(), nullptr);
        // Drops the insert and edit entries, so the comparison after the block covers the teardown
        // alone.
        hooks.clear();
    }
    EXPECT_EQ(hooks, (std::vector<std::string>{"willFault s", "didFault s"}));
    // The handle goes null while survivor still holds the object: it follows the object's place in
    // a Context, not its memory.
    EXPECT_EQ(handle.lock(), nullptr);
    EXPECT_EQ(survivor->context(), nullptr);
    EXPECT_EQ(survivor->valueForKey("name"), Value("s"));
}

}  // namespace
