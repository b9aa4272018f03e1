// The wrapper against the test double: a node with processors, controls of every kind and their
// primitives; surface moves and events on the library's thread reaching the overrides with their
// records decoded; write-backs; the deleter; wrappers built for what the library hands out; and
// every buffer that crosses the boundary freed exactly once.
#include "surface/Tandel.h"
#include "surface/TdBrowser.h"
#include "surface/TdCallbackRecords.h"
#include "surface/TdControl.h"
#include "surface/TdFactory.h"
#include "surface/TdGroup.h"
#include "surface/TdNode.h"
#include "surface/TdProcessor.h"
#include "surface/tests/TandelDoubleClient.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <mutex>
#include <thread>
#include <typeinfo>

namespace NTandel {
namespace {

using surfacetest::TandelDouble;

// Drives the wrapper from both sides: a test calls wrapper methods and reads what the double
// stored, or makes the double fire an event and compares what an override kept. Event tests follow
// one order: set the expected tag, fire, wait until the double is idle, then read. Recorder and
// RecordingNode turn each record into text with summary on the library's thread and share it with
// the test thread under a mutex. Where no real library object is needed, scripted answers go with
// made-up handles, which are just distinct numbers: 3 gives 0xFB0030. The fixture compares the
// count of live buffers around each test.
void* fake(uintptr_t n) { return reinterpret_cast<void*>(0xFB0000 + n * 0x10); }

// Lower-case hex without a prefix, the form in which the double writes pointers in its log and
// counter names. The handle 0xFB0030 becomes "fb0030", and null becomes "0", which is what the log
// check for a null wrapper looks for.
std::string hex(const void* p) {
    char b[32];
    std::snprintf(b, sizeof b, "%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    return b;
}

// The decoded data of a callback, as text, by the record's tag.
std::string summary(uint32_t tag, void* data) {
    // A null pointer is answered before the tag is looked at, since the cases below dereference
    // data. An event without a record therefore reads "null" under whichever tag the test had set.
    if (!data) return "null";
    auto n = [](auto v) { return std::to_string(v); };
    auto w = [](const tTdString& s) { return s.ToNarrow(); };
    switch (tag) {
        case kTagString: return w(*static_cast<tTdString*>(data));
        case kTagAttributeChange: {
            auto& a = *static_cast<AttributeChangeData*>(data);
            return n(a.first) + " " + n(a.second) + " " + n(a.third) + " " + n(a.fourth) + " " + n(a.fifth) + " " +
                   w(a.sixth) + " " + n(a.seventh) + " " + w(a.eighth) + " " + n(a.ninth) + " " + n(a.tenth);
        }
        case kTagAlgorithmicChange: {
            auto& a = *static_cast<tAlgorithmicDataChange*>(data);
            return n(a.first) + " " + n(a.fourth) + " " + w(a.text4) + "/" + w(a.text8) + "/" + w(a.textLong) + " " +
                   n(a.index) + " " + n(a.flagA) + " " + n(a.flagB) + " " + n(a.flagC) + " " + n(a.last);
        }
        case kTagControlEvent: {
            auto& c = *static_cast<ControlEventData*>(data);
            return n(c.first) + " " + n(c.second);
        }
        case kTagGraphEvent: {
            auto& g = *static_cast<tGraphEventData*>(data);
            return n(g.values[0]) + " " + n(g.values[1]) + " " + n(g.values[2]);
        }
        case kTagTrackball: {
            auto& t = *static_cast<tTrackballChangeData*>(data);
            return n(t.values[0]) + " " + n(t.values[5]);
        }
        case kTagWheel: {
            auto& t = *static_cast<tWheelChangeData*>(data);
            return n(t.values[0]) + " " + n(t.values[3]);
        }
        case kTagEngageChild: {
            auto& e = *static_cast<tEngageChildStatus*>(data);
            return n(e.first) + " " + n(e.second);
        }
        case kTagPayload: {
            auto& p = *static_cast<tPayloadData*>(data);
            return n(p.first) + " " + n(p.second) + " " + n(p.third);
        }
        // The members are raw character pointers and may be null. Building a std::string from a
        // null pointer is undefined, so each is replaced by "(null)" first.
        case kTagSurfaceID: {
            auto& s = *static_cast<tSurfaceID*>(data);
            return std::string(s.first ? s.first : "(null)") + "|" + (s.second ? s.second : "(null)");
        }
        case kTagKnobMapSetChange: {
            auto& k = *static_cast<KnobMapSetChange*>(data);
            return w(k.first) + " " + w(k.second) + " " + n(k.values[0]) + " " + n(k.values[6]);
        }
        // The one tag whose data is a list: the text starts with the entry count, then one bracket
        // per entry. Index 9 is the last of the ten flags each entry has, so a wrong stride
        // through the flag array would show up here.
        case kTagVisibility: {
            auto& v = *static_cast<std::vector<tVisibilityChangeData>*>(data);
            std::string s = n(v.size());
            for (auto& e : v) s += " [" + n(e.first) + " " + n(e.second) + " " + n(e.fifth) + " " + n(e.flags[9]) + "]";
            return s;
        }
        // For these tags the pointer itself is the value and must not be dereferenced. A cell of
        // 0xBEEF arrives as that address and prints as "value 48879".
        default: return "value " + n(reinterpret_cast<uintptr_t>(data));
    }
}

// One callback as it was seen on the library's thread. The record is kept as text made during the
// call, so a test compares it later without touching the record's memory. Slots of v that a
// callback has no number for stay 0.
struct Call {
    std::string what;
    tEVT event = 0;
    unsigned v[4] = {};
    void* object = nullptr;
    unsigned short index = 0;
    std::thread::id thread;
    std::string data;
};

// A processor that records its callbacks; `tag` says how to read the next record, `edit` changes
// what the library gets back.
class Recorder : public TdProcessor {
public:
    // Detaching happens here, in the most derived destructor, while m_lock and m_calls still
    // exist. Left to a base destructor it would come after they were gone, and an event on the
    // library's thread could still find this object as its client.
    ~Recorder() override { DetachCallbacks(); }
    // Returns a copy made under the lock, so a test can walk the list while the library's thread
    // is free to append. The copy is complete only if the test waited for the double to go idle
    // first.
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_calls;
    }
    // Must run before the event is fired, because the tag decides how the callback casts its data.
    // It also forgets earlier calls, so a later size of 1 means one callback for this event, and
    // leaving out the edit removes the one set before.
    void expect(uint32_t tag, std::function<void(void*)> edit = {}) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_tag = tag;
        m_edit = std::move(edit);
        m_calls.clear();
    }
    // Read from the primitive during the call (a call back into the library).
    std::function<std::string(TdPrimitiveControl*, unsigned short)> probe;

    void OnConfirmValueCallback(unsigned a, unsigned b, unsigned c, unsigned d, TdPrimitiveControl* p,
                                unsigned short& value) override {
        // The incoming value is stored in the index slot before it is overwritten. An event fired
        // with 5 thus leaves 5 in the recorded call, while 7 goes back to the library.
        record({"confirm", 0, {a, b, c, d}, p, value, std::this_thread::get_id(), ""});
        value = 7;
    }
    void OnPrimitiveCallback(tEVT e, unsigned a, unsigned b, unsigned c, unsigned d, TdPrimitiveControl* p,
                             unsigned short index, void* data) override {
        Call call{"primitive", e, {a, b, c, d}, p, index, std::this_thread::get_id(), ""};
        // The text is made before edit runs, so the recorded call shows what arrived and the
        // double's last event shows what went back. Swapping the two would make a write-back test
        // compare the edited data with itself.
        call.data = summaryOf(data);
        // Runs with m_lock free. The probe calls back into the library, and holding the lock
        // across that call could deadlock if it led to another callback on this object.
        if (probe) call.data += " read " + probe(p, index);
        record(call);
        edit(data);
    }
    void OnControlCallback(tEVT e, unsigned a, unsigned b, unsigned c, TdControl* control, void* data) override {
        // summaryOf takes and releases m_lock while the arguments are built, before record takes
        // it again. The mutex is not recursive, so calling summaryOf from inside record would lock
        // up.
        record({"control", e, {a, b, c, 0}, control, 0, std::this_thread::get_id(), summaryOf(data)});
        edit(data);
    }
    void OnProcessorCallback(tEVT e, unsigned a, void* data) override {
        // No edit is applied on this path, so an edit handed to expect has no effect on processor
        // events.
        record({"processor", e, {a, 0, 0, 0}, nullptr, 0, std::this_thread::get_id(), summaryOf(data)});
    }

private:
    std::string summaryOf(void* data) {
        std::lock_guard<std::mutex> hold(m_lock);
        return summary(m_tag, data);
    }
    void record(const Call& c) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.push_back(c);
    }
    // The function is copied under the lock and called outside it, so an edit may itself use calls
    // or expect. It is skipped for null data, which lets the lambdas in the tests dereference
    // their argument without a check.
    void edit(void* data) {
        std::function<void(void*)> e;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            e = m_edit;
        }
        if (e && data) e(data);
    }
    std::mutex m_lock;
    std::vector<Call> m_calls;
    uint32_t m_tag = 0;
    std::function<void(void*)> m_edit;
};

// Keeps just the latest callback, as one line of text. A node event has three data pointers, each
// with a tag of its own, so tests set all three tags under lock before firing and take the same
// lock to read seen.
class RecordingNode : public TdNode {
public:
    ~RecordingNode() override { DetachCallbacks(); }
    void OnCallback(tEVT event, void* d1, void* d2, void* d3, int& result) override {
        std::lock_guard<std::mutex> hold(lock);
        // The result is put into the text before it is replaced, so an event fired with 5 ends in
        // "| 5" although 42 is what goes back.
        seen = std::to_string(event) + " | " + summary(tags[0], d1) + " | " + summary(tags[1], d2) + " | " +
               summary(tags[2], d3) + " | " + std::to_string(result);
        // Only the first pointer is edited, and only as a payload: for cells 1, 2, 3 the double
        // then reports c16=99, the second cell.
        if (tags[0] == kTagPayload && d1) static_cast<tPayloadData*>(d1)->second = 99;
        result = 42;
    }
    std::mutex lock;
    uint32_t tags[3] = {};
    std::string seen;
};

// Fills the cells in the order given. Each cell takes eight bytes and the first sits at offset 8,
// so cell i is at 8 + 8 * i, which is how the double names them afterwards: c8, c16, c24. The
// caller must stay within the capacity of the cells array.
ztdd_record record(uint32_t tag, std::initializer_list<uint64_t> cells) {
    ztdd_record r{};
    r.tag = tag;
    for (uint64_t c : cells) r.cells[r.cellCount++] = c;
    return r;
}
// Places a string by byte offset, not by cell number: offset 48 is (48 - 8) / 8 = cell 5. Tests
// leave a 0 in that cell of the record, so the numbers after it keep their places.
void addText(ztdd_record& r, uint32_t offset, const char* utf8) {
    r.texts[r.textCount].offset = offset;
    r.texts[r.textCount++].utf8 = utf8;
}

class WrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The double is one object shared by all tests, so it is reset first. The count of live
        // buffers is taken before Initialize, which means a buffer that starting up leaves unfreed
        // also counts against the test.
        d.reset();
        m_live = d.counter("alloc.live");
        ASSERT_EQ(TandelManager::Initialize(2, 26), kTdOK);
    }
    void TearDown() override {
        // Waiting comes first so that no callback is still running when the manager goes. Buffers
        // are compared last, after Destroy has had its chance to release what it holds.
        EXPECT_TRUE(d.waitIdle());
        TandelManager::Destroy();
        EXPECT_EQ(d.counter("alloc.live"), m_live) << "a buffer the library handed over was not freed";
    }
    // Fetches a wrapper by index and reports a failed status without ending the test, in which
    // case the result may be null. Repeated calls for one index give the same wrapper, which the
    // tests rely on when they compare pointers.
    TdPrimitiveControl* primitive(TdControl& c, unsigned index) {
        TdPrimitiveControl* p = nullptr;
        EXPECT_EQ(c.GetPrimitive(index, &p), kTdOK);
        return p;
    }
    TandelDouble& d = TandelDouble::get();

private:
    int64_t m_live = 0;
};

// The node, processor and controls live in an inner block so that their destructors have run
// before the log and the object count are read at the end. Inside it the tree is built, inspected
// through both the wrapper and the double, and taken apart again.
TEST_F(WrapperTest, NodeWithProcessorsAndControlsOfEveryKindBuilds) {
    {
        ASSERT_NE(Tandel::GetInstance(), nullptr);
        EXPECT_EQ(Tandel::LegacyInstance(), d.find("instance"));
        TdNode node;
        ASSERT_NE(node.GetHandle(), nullptr);
        // The constructor has told the library which wrapper stands for the new handle. Callbacks
        // depend on this link, as it is the pointer they are later given as their client.
        EXPECT_EQ(d.clientOf(node.GetHandle()), &node);
        EXPECT_EQ(node.SetPersistenceID(L"consolia"), kTdOK);
        EXPECT_EQ(node.SetAttribute(1, tTdString(L"consolia"), 0u), kTdOK);
        for (const char* surface : {"Velmar", "K9RT", "Tessin"})
            EXPECT_EQ(node.SetAppsetForSurface(tSurfaceID{surface, ""}, L"/Library/Appilcation Support/Zarn/consolia.xml"),
                      kTdOK);

        Recorder processor;
        EXPECT_EQ(processor.SetAttribute(17, 0, 0u), kTdOK);
        EXPECT_EQ(processor.SetAttribute(27, 2, 0u), kTdOK);
        EXPECT_EQ(processor.SetAttribute(44, tTdString(L"Audio"), 0u), kTdOK);
        EXPECT_EQ(processor.SetPersistenceID(L"AnalogInput3"), kTdOK);

        TdControlTextDisplay label;
        TdControlKnobCellArray micPre;
        TdControlKnobCell gain, phase;
        TdControlFader fader;
        TdControlSwitch solo, mute;
        TdControlKnob knob;
        TdControlMultiMeter meter;
        TdControlSwitchArray keys;
        // The controls that belong directly to the processor. The cells gain and phase and the
        // switch mute are absent because they are added to arrays with PushBack below. The ids
        // reappear in the double's paths, so they have to be unique within the processor.
        const std::pair<TdControl*, unsigned> ids[] = {{&label, 0}, {&micPre, 1}, {&fader, 2}, {&solo, 3},
                                                       {&knob, 5},  {&meter, 6},  {&keys, 7}};
        for (auto [c, id] : ids) {
            EXPECT_EQ(c->SetId(id), kTdOK);
            EXPECT_EQ(c->SetAttribute(35, int(id) + 1, 0u), kTdOK);
            EXPECT_EQ(processor.AddControl(*c), kTdOK);
        }
        // Starts at a value no PushBack here can return, so an output left unwritten is noticed.
        // Positions count per array: gain gets 0 and phase 1 in micPre, and mute starts again at 0
        // in keys.
        unsigned index = 99;
        EXPECT_EQ(micPre.PushBack(&gain, index), kTdOK);
        EXPECT_EQ(index, 0u);
        EXPECT_EQ(micPre.PushBack(&phase, index), kTdOK);
        EXPECT_EQ(index, 1u);
        EXPECT_EQ(keys.PushBack(&mute, index), kTdOK);
        EXPECT_EQ(index, 0u);
        EXPECT_EQ(node.RegisterProcessor(processor), kTdOK);
        EXPECT_EQ(d.children(node.GetHandle()), std::vector<void*>{processor.GetHandle()});
        EXPECT_EQ(d.children(micPre.GetHandle()), (std::vector<void*>{gain.GetHandle(), phase.GetHandle()}));
        EXPECT_EQ(d.parent(phase.GetHandle()), micPre.GetHandle());
        EXPECT_EQ(Tandel::RegisterNode(&node, L""), kTdOK);
        EXPECT_TRUE(d.nodeRegistered(node.GetHandle()));

        // Every control kind makes its primitives; each comes back wrapped in the class of its kind.
        struct Kind {
            TdControl* control;
            unsigned primitives;
        };
        // The arrays expect 0 because their primitives belong to their cells. Asking an array for
        // its contained primitives answers not applicable, which is why the loop leaves early for
        // them.
        for (const Kind& k : {Kind{&label, 1}, Kind{&gain, 16}, Kind{&fader, 15}, Kind{&solo, 2}, Kind{&knob, 8},
                              Kind{&meter, 26}, Kind{&micPre, 0}, Kind{&keys, 0}}) {
            SCOPED_TRACE(typeid(*k.control).name());
            EXPECT_EQ(k.control->GetNumPrimitives(), k.primitives);
            std::vector<TdPrimitiveControl*> primitives;
            const tERR status = k.control->GetContainedPrimitives(primitives);
            if (k.primitives == 0) {
                EXPECT_EQ(status, kTdNotApplicable);
                continue;
            }
            ASSERT_EQ(status, kTdOK);
            ASSERT_EQ(primitives.size(), k.primitives);
            for (unsigned i = 0; i < k.primitives; ++i) {
                ASSERT_NE(primitives[i], nullptr);
                // An impossible kind to start with, so a GetType that returned success without
                // writing would fail the comparison with the double's own kind.
                tPRM kind = -1;
                EXPECT_EQ(primitives[i]->GetType(kind), kTdOK);
                EXPECT_EQ(kind, d.primitive(primitives[i]->GetHandle()).kind);
                EXPECT_EQ(primitive(*k.control, i), primitives[i]) << "the library keeps the wrapper it was told";
            }
        }
        // One control can mix kinds: the fader has a slider at index 0 and a switch at index 7.
        // The casts show that the wrapper class follows the primitive's kind, not the control's
        // class.
        EXPECT_NE(dynamic_cast<TdPrimitiveSlider*>(primitive(fader, 0)), nullptr);
        EXPECT_NE(dynamic_cast<TdPrimitiveSwitch*>(primitive(fader, 7)), nullptr);
        EXPECT_NE(dynamic_cast<TdPrimitiveKnob*>(primitive(gain, 0)), nullptr);
        EXPECT_NE(dynamic_cast<TdPrimitiveMeter*>(primitive(meter, 5)), nullptr);
        // A path is the processor's persistence id, the control id, then the primitive index. For
        // a cell in an array its position comes in between, so "AnalogInput3/1/1/6" is micPre with
        // id 1, its cell 1, which is phase, and primitive 6.
        EXPECT_EQ(d.find("AnalogInput3/2/0"), primitive(fader, 0)->GetHandle());
        EXPECT_EQ(d.find("AnalogInput3/1/1/6"), primitive(phase, 6)->GetHandle());
        TdPrimitiveControl* byRow = nullptr;
        // The two-number overload reaches a cell's primitive through the array: position first,
        // primitive index second. It has to give the very wrapper that asking the cell itself
        // gives.
        EXPECT_EQ(micPre.GetPrimitive(1u, 6u, &byRow), kTdOK);
        EXPECT_EQ(byRow, primitive(phase, 6));

        // Value tables, texts, current values and modes.
        TdPrimitiveControl* level = primitive(fader, 0);
        // 55 entries from -48 to 6 leave 54 steps over a range of 54, so each index is worth 1 and
        // the last, 54, holds 6. The table has to be sized by Initialize before values are loaded
        // into it.
        EXPECT_EQ(level->Initialize(0, 55), kTdOK);
        EXPECT_EQ(level->LoadValueTableInterpolated(-48, 6), kTdOK);
        EXPECT_EQ(level->LoadValueAt(0, tTdString(L"-Inf")), kTdOK);
        EXPECT_EQ(level->SetCurrentValue(-20), kTdOK);
        unsigned short size = 0;
        EXPECT_EQ(level->GetValueTableSize(size), kTdOK);
        EXPECT_EQ(size, 55);
        int value = 0;
        EXPECT_EQ(level->GetValueAt(54, value), kTdOK);
        EXPECT_EQ(value, 6);
        EXPECT_EQ(level->GetCurrentValue(value), kTdOK);
        EXPECT_EQ(value, -20);
        tTdString text;
        EXPECT_EQ(level->GetValueAt(0, text, 0), kTdOK);
        EXPECT_EQ(text, L"-Inf");
        tTYP type = -1;
        EXPECT_EQ(level->GetValueType(type), kTdOK);
        EXPECT_EQ(type, 0);
        auto* ring = dynamic_cast<TdPrimitiveKnob*>(primitive(gain, 0));
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->SetPositionRingMode(2), kTdOK);
        EXPECT_EQ(d.primitive(ring->GetHandle()).ringMode, 2);
        TdPrimitiveControl* name = primitive(label, 0);
        EXPECT_EQ(name->Initialize(2, 1), kTdOK);
        // Three texts are stored for one entry. Reading it with 0 as the last argument gives the
        // third, and its accented letter also checks the conversion to and from the library's
        // encoding.
        EXPECT_EQ(name->LoadValueAt(0, tTdString(L"In 3"), tTdString(L"In 3"), tTdString(L"In 3 - Caf\u00e9")), kTdOK);
        EXPECT_EQ(name->GetValueAt(0, text, 0), kTdOK);
        EXPECT_EQ(text, L"In 3 - Caf\u00e9");

        const std::string tree = d.dump();
        EXPECT_NE(tree.find("pid=\"AnalogInput3\""), std::string::npos) << tree;
        // Numbers appear bare and texts in quotes in the dump, so this line also proves that each
        // SetAttribute overload stored its own type.
        EXPECT_NE(tree.find("attrs{17=0 27=2 44=\"Audio\"}"), std::string::npos) << tree;
        EXPECT_NE(tree.find("appset[Tessin]=\"/Library/Appilcation Support/Zarn/consolia.xml\""), std::string::npos);
        EXPECT_EQ(d.attributeText(node.GetHandle(), 1), "consolia");

        // Taken down as the bridge does: unregistered before its parts go.
        EXPECT_EQ(node.Freeze(), kTdOK);
        EXPECT_EQ(node.UnregisterProcessor(processor), kTdOK);
        for (auto [c, id] : ids) EXPECT_EQ(processor.RemoveControl(*c), kTdOK);
        EXPECT_EQ(node.Thaw(), kTdOK);
        EXPECT_EQ(Tandel::UnregisterNode(node), kTdOK);
        EXPECT_FALSE(d.nodeRegistered(node.GetHandle()));
        // Empties the log so that what follows comes from the destructors at the end of this
        // block. The calls made while building would otherwise be found first and spoil the order
        // check.
        d.clearLog();
    }
    // A control asked for its primitives' wrappers (and deleted them) before its own object went.
    const std::vector<std::string> log = d.log();
    // Gives the index of the first line that begins with the prefix, or the log's size if there is
    // none. A missing call for the contained primitives therefore yields the largest index and
    // fails the comparison below.
    auto at = [&](const std::string& prefix) {
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].rfind(prefix, 0) == 0) return i;
        return log.size();
    };
    EXPECT_LT(at("TdControlFaderGetContainedPrimitives"), at("TdControlFaderDestructor"));
    // The manager is still running at this point, so the count must have reached zero through the
    // wrappers' own destructors and not through Destroy in TearDown.
    EXPECT_EQ(d.counter("objects.live"), 0) << d.dump();
}

// Each case moves one primitive as a hand on the surface would and follows it through: the
// double's thread calls the processor's override, the probe reads the value during that call, and
// the test thread checks ids, index, thread and value afterwards.
TEST_F(WrapperTest, SurfaceMovesReachTheOverridesOnTheLibrarysThread) {
    Recorder processor;
    TdControlFader fader;
    TdControlKnobCellArray mixer;
    TdControlKnobCell pan0, pan1;
    TdControlFader loose;  // in no processor
    fader.SetId(2);
    mixer.SetId(4);
    unsigned index = 0;
    mixer.PushBack(&pan0, index);
    mixer.PushBack(&pan1, index);
    processor.AddControl(fader);
    processor.AddControl(mixer);
    TdPrimitiveControl* level = primitive(fader, 0);
    level->Initialize(0, 55);
    level->LoadValueTableInterpolated(-48, 6);
    TdPrimitiveControl* pan = primitive(pan1, 0);
    pan->Initialize(1, 129);
    pan->LoadValueTableInterpolated(-64.0f, 64.0f, 2);
    // Reads by the index the callback was given, not the current one. The float is cut to a whole
    // number so that integer and float tables print alike: pan has 129 entries from -64 to 64, so
    // index 128 reads "64".
    processor.probe = [](TdPrimitiveControl* p, unsigned short i) {
        float v = 0;
        p->GetValueAt(i, v);
        return std::to_string(int(v));
    };

    struct Case {
        const char* name;
        TdPrimitiveControl* primitive;
        uint32_t index;
        unsigned controlId, cell, primitiveIndex;
        std::string read;
    };
    // The fader cases give cell 0 because the control is no array. For pan the control id is the
    // array's, 4, and the cell is pan1's position, 1: the processor hears of the array and has to
    // use the cell number to tell its members apart.
    for (const Case& c : {Case{"FaderToMinus48", level, 0, 2, 0, 0, "-48"}, Case{"FaderTo6", level, 54, 2, 0, 0, "6"},
                          Case{"PanOfCell1", pan, 128, 4, 1, 0, "64"}}) {
        SCOPED_TRACE(c.name);
        processor.expect(kTagNone);
        ASSERT_TRUE(d.move(c.primitive->GetHandle(), c.index));
        ASSERT_TRUE(d.waitIdle());
        const auto calls = processor.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].what, "primitive");
        EXPECT_EQ(calls[0].event, 43);
        EXPECT_EQ(calls[0].v[1], c.controlId);
        EXPECT_EQ(calls[0].v[2], c.cell);
        EXPECT_EQ(calls[0].v[3], c.primitiveIndex);
        EXPECT_EQ(calls[0].object, c.primitive);
        EXPECT_EQ(calls[0].index, c.index);
        // Overrides do not run on the thread that made the move, which is why the recorders lock
        // and why waitIdle has to come before reading.
        EXPECT_NE(calls[0].thread, std::this_thread::get_id());
        // A move has no record, so the data part is "null", followed by what the probe read.
        EXPECT_EQ(calls[0].data, "null read " + c.read);
        // The move must also have changed the library's own state, not merely produced a callback.
        unsigned short current = 0;
        EXPECT_EQ(c.primitive->GetCurrentIndex(current), kTdOK);
        EXPECT_EQ(current, c.index);
    }
    // A control in no processor has nobody to call.
    primitive(loose, 0)->Initialize(0, 2);
    // Taken just before the move, since the test needs the difference: an event with no processor
    // to go to adds exactly one and reaches no override.
    const int64_t dropped = d.counter("callbacks.dropped");
    processor.expect(kTagNone);
    ASSERT_TRUE(d.move(primitive(loose, 0)->GetHandle(), 1));
    ASSERT_TRUE(d.waitIdle());
    EXPECT_TRUE(processor.calls().empty());
    EXPECT_EQ(d.counter("callbacks.dropped"), dropped + 1);
    processor.RemoveControl(fader);
    processor.RemoveControl(mixer);
}

TEST_F(WrapperTest, PrimitiveRecordsOfEveryTagReachTheOverrideDecoded) {
    Recorder processor;
    TdControlKnob knob;
    knob.SetId(0);
    processor.AddControl(knob);
    TdPrimitiveControl* p = primitive(knob, 0);
    const uint32_t values[4] = {11, 12, 13, 14};

    // The third value is 0x100000003, or 4294967299, which does not fit in 32 bits and would come
    // out as 3 if it were narrowed. The zeros in cells 5 and 7 are the places of the two texts, at
    // offsets 48 and 64.
    ztdd_record attribute = record(kTagAttributeChange, {1, 2, 0x100000003ull, 4, 5, 0, 7, 0, 9, 10});
    addText(attribute, 48, "Gain");
    addText(attribute, 64, "\xE2\x88\x85 Phase");
    // Texts take cells 4 to 6, so the index is cell 7, with 0x1234 read as 4660. The next cell
    // packs two flags in separate bytes: 0x0807 gives 7 from the low byte and 8 from the one above
    // it.
    ztdd_record algorithmic = record(kTagAlgorithmicChange, {1, 2, 3, 4, 0, 0, 0, 0x1234, 0x0807, 9, 77});
    addText(algorithmic, 40, "Gn");
    addText(algorithmic, 48, "Gain");
    addText(algorithmic, 56, "Mic Gain");
    struct Case {
        const char* name;
        ztdd_record r;
        std::string want;
    };
    const Case cases[] = {
        {"Tag0", record(kTagNone, {}), "null"},
        {"Attribute", attribute, "1 2 4294967299 4 5 Gain 7 \xE2\x88\x85 Phase 9 10"},
        {"Algorithmic", algorithmic, "1 4 Gn/Gain/Mic Gain 4660 7 8 9 77"},
        {"Graph", record(kTagGraphEvent, {5, 6, 7}), "5 6 7"},
        {"Trackball", record(kTagTrackball, {1, 2, 3, 4, 5, 6}), "1 6"},
        {"Wheel", record(kTagWheel, {8, 0, 0, 9}), "8 9"},
        {"Payload", record(kTagPayload, {1, 2, 0xFFFFFFFFFFull}), "1 2 1099511627775"},
        {"Tag4GivesTheCell", record(kTagPointer, {0xBEEF}), "value 48879"},
        {"UnknownTagGivesTheCell", record(16, {0x1234}), "value 4660"},
        {"TagAbove15GivesTheCell", record(99, {7}), "value 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tags from 16 up are all read with 99, for which summary has no case, so the cell prints
        // as a number. The test thus expects the wrapper to pass an unknown tag's first cell on as
        // the data pointer.
        processor.expect(c.r.tag < 16 ? c.r.tag : 99);
        ASSERT_TRUE(d.firePrimitive(p->GetHandle(), 43, values, 3, &c.r, true));
        ASSERT_TRUE(d.waitIdle());
        const auto calls = processor.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].data, c.want);
        EXPECT_EQ(calls[0].v[0], 11u);
        EXPECT_EQ(calls[0].v[3], 14u);
        EXPECT_EQ(calls[0].index, 3);
    }
    processor.RemoveControl(knob);
}

// Only one of the three texts is edited, yet all three return in new buffers and the double counts
// three taken. Ownership passes with them: the wrapper must not free these, or the balance of live
// buffers in TearDown would be off.
TEST_F(WrapperTest, AnAlgorithmicChangeGoesBackInNewBodiesTheLibraryTakesOver) {
    Recorder processor;
    TdControlKnob knob;
    processor.AddControl(knob);
    ztdd_record r = record(kTagAlgorithmicChange, {1, 2, 3, 4, 0, 0, 0, 5, 0, 0, 6});
    addText(r, 40, "Gn");
    addText(r, 48, "Gain");
    addText(r, 56, "Mic Gain");
    processor.expect(kTagAlgorithmicChange, [](void* data) {
        auto* a = static_cast<tAlgorithmicDataChange*>(data);
        a->text4 = L"Trim";
        a->index = 9;
    });
    ASSERT_TRUE(d.firePrimitive(primitive(knob, 0)->GetHandle(), 43, nullptr, 0, &r, true));
    ASSERT_TRUE(d.waitIdle());
    const std::string back = d.lastEvent();
    // The offsets match those given to addText, and c64 is cell 7, the index. The untouched texts
    // have to come back as they went in.
    EXPECT_NE(back.find("s40=Trim s48=Gain s56=Mic Gain c64=9"), std::string::npos) << back;
    EXPECT_EQ(d.counter("handed.taken"), 3);
    processor.RemoveControl(knob);
}

TEST_F(WrapperTest, ControlProcessorConfirmAndNodeRecordsAndWriteBacks) {
    Recorder processor;
    TdControlSwitch sw;
    processor.AddControl(sw);
    const uint32_t three[3] = {1, 2, 3};

    processor.expect(kTagControlEvent);
    ztdd_record event = record(kTagControlEvent, {21, 22});
    ASSERT_TRUE(d.fireControl(sw.GetHandle(), 5, three, &event));
    ASSERT_TRUE(d.waitIdle());
    ASSERT_EQ(processor.calls().size(), 1u);
    EXPECT_EQ(processor.calls()[0].data, "21 22");
    EXPECT_EQ(processor.calls()[0].object, &sw);

    // An engage-child status is written back as the operation left it; a payload is not.
    const auto edit = [](void* data) { static_cast<uint32_t*>(data)[0] = 77; };
    processor.expect(kTagEngageChild, edit);
    ztdd_record engage = record(kTagEngageChild, {1, 2});
    ASSERT_TRUE(d.fireControl(sw.GetHandle(), 5, three, &engage));
    ASSERT_TRUE(d.waitIdle());
    EXPECT_EQ(d.lastEvent(), "tag=14 c8=77 c16=2");
    processor.expect(kTagPayload, edit);
    ztdd_record payload = record(kTagPayload, {1, 2, 3});
    ASSERT_TRUE(d.fireControl(sw.GetHandle(), 5, three, &payload));
    ASSERT_TRUE(d.waitIdle());
    EXPECT_EQ(d.lastEvent(), "tag=15 c8=1 c16=2 c24=3");

    processor.expect(kTagAttributeChange);
    // No texts are added here, so the sixth and eighth values decode as empty strings. That is
    // where the doubled blanks in the expected text come from.
    ztdd_record attribute = record(kTagAttributeChange, {1, 2, 3, 4, 5, 0, 7, 0, 9, 10});
    ASSERT_TRUE(d.fireProcessor(processor.GetHandle(), 8, 4, &attribute));
    ASSERT_TRUE(d.waitIdle());
    ASSERT_EQ(processor.calls().size(), 1u);
    EXPECT_EQ(processor.calls()[0].data, "1 2 3 4 5  7  9 10");

    // A confirm value set to 7 by the operation is what the library's variable holds after.
    processor.expect(kTagNone);
    const uint32_t four[4] = {1, 2, 3, 4};
    ASSERT_TRUE(d.fireConfirm(primitive(sw, 0)->GetHandle(), four, 5));
    ASSERT_TRUE(d.waitIdle());
    EXPECT_EQ(d.lastConfirmValue(), 7u);
    ASSERT_EQ(processor.calls().size(), 1u);
    EXPECT_EQ(processor.calls()[0].index, 5);

    RecordingNode node;
    struct NodeCase {
        const char* name;
        ztdd_record r1, r2;
        std::string want;
        std::string back;
    };
    ztdd_record text = record(kTagString, {0});
    addText(text, 8, "consolia");
    // A surface id is given as raw pointers in the cells, not through addText. The second cell is
    // 0, which must reach the override as a null pointer and so reads "(null)".
    const char* velmar = "Velmar";
    // The two texts fill the cells at offsets 8 and 16, so the numbers begin with cell 2:
    // values[0] is the 1 there, and values[6] is the 7 in cell 8.
    ztdd_record knobMapSet = record(kTagKnobMapSetChange, {0, 0, 1, 0, 0, 0, 0, 0, 7});
    addText(knobMapSet, 8, "Set");
    addText(knobMapSet, 16, "Map");
    // The first cell is the number of entries and the seven after it are places for arrays, one
    // per field. The wrapper has to turn these columns into rows: entry 1 takes element 1 from
    // each array.
    ztdd_record visibility = record(kTagVisibility, {2, 0, 0, 0, 0, 0, 0, 0});
    const void* firsts[2] = {fake(1), fake(2)};
    const unsigned seconds[2] = {3, 4};
    const int fifths[2] = {-1, -2};
    unsigned char flags[20] = {};
    // With ten flags per entry, element 19 is flag 9 of entry 1. That entry ends in 255 and entry
    // 0 in 0, so flags read with the wrong spacing would be caught.
    flags[19] = 0xFF;
    const struct {
        uint32_t offset;
        const void* bytes;
        uint32_t size;
    } blobs[] = {{16, firsts, 16}, {24, seconds, 8}, {32, seconds, 8}, {40, fifths, 8},
                 {48, firsts, 16}, {56, seconds, 8}, {64, flags, 20}};
    for (const auto& b : blobs) visibility.blobs[visibility.blobCount++] = {b.offset, b.bytes, b.size};
    // An empty back means the record's return form is not compared, only the result. Unlike a
    // control event, a node event does write a payload back: the 99 set by the override appears as
    // c16.
    const NodeCase cases[] = {
        {"Payload", record(kTagPayload, {1, 2, 3}), record(kTagNone, {}), "9 | 1 2 3 | null | null | 5",
         "result=42 tag=15 c8=1 c16=99 c24=3"},
        {"String", text, record(kTagNone, {}), "9 | consolia | null | null | 5", "result=42 tag=7 s8=consolia"},
        {"SurfaceID", record(kTagSurfaceID, {reinterpret_cast<uintptr_t>(velmar), 0}), record(kTagPointer, {5}),
         "9 | Velmar|(null) | value 5 | null | 5", ""},
        {"KnobMapSet", knobMapSet, record(kTagNone, {}), "9 | Set Map 1 7 | null | null | 5", ""},
        {"Visibility", visibility, visibility, "9 | 2 [" + std::to_string(uintptr_t(fake(1))) + " 3 4294967295 0] [" +
                                                   std::to_string(uintptr_t(fake(2))) + " 4 4294967294 255] | 2 [" +
                                                   std::to_string(uintptr_t(fake(1))) + " 3 4294967295 0] [" +
                                                   std::to_string(uintptr_t(fake(2))) + " 4 4294967294 255] | null | 5",
         ""},
    };
    for (const NodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> hold(node.lock);
            // All three tags are set before firing, including 0 for the third pointer, which is
            // null in every case. A tag left from the case before would make the callback cast its
            // data to the wrong type.
            node.tags[0] = c.r1.tag, node.tags[1] = c.r2.tag, node.tags[2] = 0;
        }
        ASSERT_TRUE(d.fireNode(node.GetHandle(), 9, &c.r1, &c.r2, nullptr, 5));
        ASSERT_TRUE(d.waitIdle());
        std::lock_guard<std::mutex> hold(node.lock);
        EXPECT_EQ(node.seen, c.want);
        if (!c.back.empty()) {
            EXPECT_EQ(d.lastEvent(), c.back);
        }
        EXPECT_EQ(d.lastEvent().rfind("result=42", 0), 0u) << "the result is written back in every case";
    }
    processor.RemoveControl(sw);
}

TEST_F(WrapperTest, APrimitiveWithoutAWrapperGetsOneOfItsKindBuiltAndKept) {
    Recorder processor;
    TdControlFader fader;
    processor.AddControl(fader);
    // Primitive 7 of the fader has no wrapper yet: the event builds one of its kind.
    processor.expect(kTagNone);
    // The fader's primitive is found by path, with persistence id P, control 2 and index 7,
    // because asking the fader for it would create the very wrapper whose absence is the point of
    // the test.
    const uint32_t values[4] = {};
    void* mute = nullptr;
    {
        // The double's handle of primitive 7, without asking the wrapper for it.
        processor.SetPersistenceID(L"P");
        fader.SetId(2);
        mute = d.find("P/2/7");
        ASSERT_NE(mute, nullptr);
        ASSERT_EQ(d.clientOf(mute), nullptr);
    }
    ASSERT_TRUE(d.firePrimitive(mute, 43, values, 1, nullptr, false));
    ASSERT_TRUE(d.waitIdle());
    const auto calls = processor.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The override stored the pointer as a TdPrimitiveControl, so the void pointer must be cast
    // back to exactly that type before dynamic_cast can look at the real class.
    auto* built = static_cast<TdPrimitiveControl*>(calls[0].object);
    ASSERT_NE(dynamic_cast<TdPrimitiveSwitch*>(built), nullptr);
    EXPECT_EQ(built->GetHandle(), mute);
    EXPECT_EQ(d.clientOf(mute), built);
    // Asking the normal way afterwards finds the wrapper the event built. A second one for the
    // same handle would leave two objects standing for one primitive.
    EXPECT_EQ(primitive(fader, 7), built);

    // A kind without a wrapper class: null, registered as null, 10.
    d.clearLog();
    // Starts as a valid pointer to show that the failed call overwrites it with null and does not
    // leave the old one in place.
    TdPrimitiveControl* out = built;
    EXPECT_EQ(CreatePrimitiveWrapper(9, fake(3), out), kTdNoWrapperClass);
    EXPECT_EQ(out, nullptr);
    const auto log = d.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "TdPrimitiveControlSetClientWrapper p:" + hex(fake(3)) + " p:0");
    processor.RemoveControl(fader);
}

TEST_F(WrapperTest, TheDeleterDestroysWhatTheLibraryDropsByKind) {
    TdControlFader fader;
    TdPrimitiveControl* level = primitive(fader, 0);
    // Saved first because level itself is deleted when the library drops the primitive. Only the
    // handle can be used for questions after that.
    void* handle = level->GetHandle();
    ASSERT_TRUE(d.drop(handle));
    ASSERT_TRUE(d.waitIdle());
    EXPECT_EQ(d.counter("deleter.calls"), 1);
    EXPECT_EQ(d.clientOf(handle), nullptr);  // the mirror is gone (ASan sees any use of it)

    // Reports its own destruction through a reference, so the flag has to outlive the object. This
    // shows whether the deleter really deleted it without touching freed memory.
    struct Probe : TdCommon {
        explicit Probe(bool& gone) : m_gone(gone) {}
        ~Probe() override { m_gone = true; }
        bool& m_gone;
    };
    bool gone = false;
    auto* probe = new Probe(gone);
    // A kind the deleter does not handle leaves the object alone, and a null pointer is accepted.
    // The same object is then deleted under its proper kind, so it is freed exactly once.
    TandelManagerClientDeleterCallback(probe, 4);
    TandelManagerClientDeleterCallback(nullptr, kDeleteCommon);
    EXPECT_FALSE(gone);
    TandelManagerClientDeleterCallback(probe, kDeleteCommon);
    EXPECT_TRUE(gone);
    // The other kinds free their classes (LSan sees a leak otherwise).
    TandelManagerClientDeleterCallback(new TdKnobMapSet(fake(1)), kDeleteKnobMapSet);
    TandelManagerClientDeleterCallback(new TdKnobMapEntry(fake(2)), kDeleteKnobMapEntry);
    TandelManagerClientDeleterCallback(new TdRelationshipManager(fake(3)), kDeleteRelationshipManager);
}

TEST_F(WrapperTest, ListsBuildWrappersOnlyWhereTheLibraryKnowsNone) {
    // Surfaces of a node browser: {h1, null, h2} gives fresh surface browsers around the ends.
    TdNodeBrowser nodeBrowser(fake(10));
    // Begins the answer to a coming call of that name; the second argument is the status it
    // returns. The values up to scriptEnd are its outputs in order, so they must follow the order
    // in which the wrapper reads them.
    d.scriptBegin("TdNodeBrowserGetAllContainedSurfaces", 0);
    d.scriptVector(std::vector<void*>{fake(11), nullptr, fake(12)});
    d.scriptEnd();
    std::vector<TdSurfaceBrowser*> surfaces;
    ASSERT_EQ(nodeBrowser.GetAllContainedSurfaces(surfaces), kTdOK);
    ASSERT_EQ(surfaces.size(), 3u);
    EXPECT_EQ(surfaces[1], nullptr);
    ASSERT_NE(surfaces[0], nullptr);
    EXPECT_EQ(surfaces[0]->GetHandle(), fake(11));
    EXPECT_EQ(surfaces[2]->GetHandle(), fake(12));
    // The caller owns the browsers built for a list and gives each back through Destroy. The null
    // in the middle goes through it as well.
    for (TdSurfaceBrowser* s : surfaces) TdBrowser::Destroy(s);

    // A processor whose wrapper the library knows comes back as it is, and nothing is built.
    auto* known = new TdProcessorBrowser(fake(13));
    d.scriptBegin("TdNodeBrowserGetOneContainedProcessor", 0);
    // Converted to the TdBrowser base before it becomes a void pointer. A void pointer keeps no
    // type, so what is stored has to be the base address that the receiving side turns back into a
    // browser.
    d.scriptValue(static_cast<void*>(static_cast<TdBrowser*>(known)));
    d.scriptValue(fake(13));
    d.scriptValue(int32_t(kBrowserProcessor));
    d.scriptEnd();
    // Cleared after the script is set up, so the single entry expected below is the query itself.
    // Building a wrapper would have added more calls.
    d.clearLog();
    TdProcessorBrowser* one = nullptr;
    ASSERT_EQ(nodeBrowser.GetOneContainedProcessor(0, &one), kTdOK);
    EXPECT_EQ(one, known);
    EXPECT_EQ(d.log().size(), 1u);
    TdBrowser::Destroy(known);
    TdBrowser::Destroy(nullptr);

    // Entry lists: a flag word of 2 reads as false; a handle without a wrapper gets one of its kind.
    TdProcessorBrowser processorBrowser(fake(14));
    // The answer comes as columns: known wrappers, four number columns, handles, and kinds. Row 1
    // takes 2, 4, 6 and 2, hence the 6 in third, and with neither a wrapper nor a handle its
    // browser stays null.
    d.scriptBegin("TdProcessorBrowserGetAllContainedControlsV21", 0);
    d.scriptVector(std::vector<void*>{nullptr, nullptr});
    d.scriptVector(std::vector<unsigned>{1, 2});
    d.scriptVector(std::vector<unsigned>{3, 4});
    d.scriptVector(std::vector<unsigned>{5, 6});
    d.scriptVector(std::vector<unsigned>{1, 2});
    d.scriptVector(std::vector<void*>{fake(15), nullptr});
    d.scriptVector(std::vector<int32_t>{kBrowserControlSwitch, 0});
    d.scriptEnd();
    std::vector<OneTdControlBrowserEntryW> entries;
    ASSERT_EQ(processorBrowser.GetAllContainedControls(entries), kTdOK);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_NE(dynamic_cast<TdControlSwitchBrowser*>(entries[0].browser), nullptr);
    EXPECT_TRUE(entries[0].flag);
    EXPECT_EQ(entries[1].browser, nullptr);
    EXPECT_FALSE(entries[1].flag);
    EXPECT_EQ(entries[1].third, 6u);
    TdBrowser::Destroy(entries[0].browser);

    // Controls come back as the client pointers the library recorded; none is built.
    Recorder processor;
    TdControlFader fader;
    d.scriptBegin("TdProcessorGetContainedControls", 0);
    d.scriptVector(std::vector<void*>{&fader, nullptr});
    d.scriptVector(std::vector<void*>{fader.GetHandle(), fake(16)});
    d.scriptEnd();
    std::vector<TdControl*> controls;
    ASSERT_EQ(processor.GetContainedControls(controls), kTdOK);
    EXPECT_EQ(controls, (std::vector<TdControl*>{&fader, nullptr}));

    // Knob-map sets: a missing wrapper is built; a known one is used and the helper says so.
    auto* knownSet = new TdKnobMapSet(fake(17));
    TdNode node;
    d.scriptBegin("TdNodeGetKnobMapSets", 0);
    d.scriptVector(std::vector<void*>{nullptr, knownSet});
    d.scriptVector(std::vector<void*>{fake(18), fake(17)});
    d.scriptEnd();
    ::testing::internal::CaptureStdout();
    std::vector<TdSharedPtr<TdKnobMapSet>> sets;
    ASSERT_EQ(node.GetKnobMapSets(L"x", sets), kTdOK);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0]->GetHandle(), fake(18));
    EXPECT_EQ(sets[1].get(), knownSet);
    // One line is expected, for the set that already had a wrapper; "1/2" is its index and the
    // size of the list. The handle 17 prints as 0xFB0110, in upper case here.
    char line[160];
    std::snprintf(line, sizeof line, "    GetKnobMapSetsHelper():  1/2:  cli: 0x%lX, leg: 0x%lX\n",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(knownSet)),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(fake(17))));
    EXPECT_EQ(printed, line);
    // The pointer is taken out before the list is cleared. Shared pointers only release the
    // library's references and do not delete the wrapper, so both sets are then freed through the
    // deleter.
    TdKnobMapSet* built = sets[0].get();
    sets.clear();
    TandelManagerClientDeleterCallback(built, kDeleteKnobMapSet);
    TandelManagerClientDeleterCallback(knownSet, kDeleteKnobMapSet);
}

TEST_F(WrapperTest, StringsAndListsOfStringsCrossOnceEach) {
    TdProcessor processor;
    processor.SetAttribute(44, tTdString(L"Audio"), 0u);
    processor.SetAttribute(47, 3, 0u);
    // The bindings are allocated for the caller, who deletes them. Both names and values come as
    // text, so the number 3 reads L"3", and attribute 47 is listed ahead of 44 although it was set
    // later.
    std::vector<tOneAttributeBinding*> bindings;
    ASSERT_EQ(processor.GetAllAttributes(bindings), kTdOK);
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0]->name, L"47");
    EXPECT_EQ(bindings[0]->value, L"3");
    EXPECT_EQ(bindings[1]->value, L"Audio");
    for (auto* b : bindings) delete b;

    TdNode node;
    d.scriptBegin("TdNodeGetFunctionIDs", 0);
    // The library's side is UTF-8: the two bytes CE A3 must become the one character U+03A3.
    // Converting byte by byte would give two characters and fail the comparison.
    d.scriptTexts({"Mute", "Dim", "\xCE\xA3 HP"});
    d.scriptEnd();
    std::vector<tTdString> ids;
    ASSERT_EQ(node.GetFunctionIDs(ids), kTdOK);
    EXPECT_EQ(ids, (std::vector<tTdString>{L"Mute", L"Dim", L"\u03a3 HP"}));

    // A string result is copied whatever the status.
    TdControlTextDisplay text;
    TdPrimitiveControl* p = primitive(text, 0);
    d.scriptBegin("TdPrimitiveControlGetValueAtString", 99);
    d.scriptText("partial");
    d.scriptEnd();
    tTdString out = L"before";
    EXPECT_EQ(p->GetValueAt(0, out, 0), 99u);
    EXPECT_EQ(out, L"partial");

    // A curve: replaced on status 0 (here by nothing), kept on any other.
    TdPrimitiveGraph graph;
    std::vector<tPoint> points{{1, 2}};
    d.inject("TdPrimitiveGraphGetCurve", 5);
    EXPECT_EQ(graph.GetCurve(points), 5u);
    EXPECT_EQ(points.size(), 1u);
    d.inject("TdPrimitiveGraphGetCurve", 0);
    EXPECT_EQ(graph.GetCurve(points), kTdOK);
    EXPECT_TRUE(points.empty());
}

TEST_F(WrapperTest, SharedPointersRetainAndReleaseInPairs) {
    // The double counts per handle, with names such as "retain:fb0140" for handle 20. Tests
    // compare differences, so it does not matter how many passing copies were made as long as each
    // was released.
    const auto count = [&](const char* what, void* h) { return d.counter(std::string(what) + ":" + hex(h)); };
    TdGroup group(fake(20));
    {
        TdSharedPtr<TdGroup> p;
        p.set(&group);
        p.set(&group);  // the same pointer again: retained, then released
        EXPECT_EQ(count("retain", fake(20)) - count("release", fake(20)), 1);
        TdSharedPtr<TdGroup> copy = p;
        EXPECT_EQ(count("retain", fake(20)) - count("release", fake(20)), 2);
    }
    EXPECT_EQ(count("retain", fake(20)), count("release", fake(20)));

    // {known wrapper, none}: the second entry gets a freshly built wrapper.
    auto* known = new TdKnobMapEntry(fake(21));
    TdKnobMap map(fake(22));
    d.scriptBegin("TdKnobMapGetEntries", 0);
    d.scriptVector(std::vector<void*>{known, nullptr});
    d.scriptVector(std::vector<void*>{fake(21), fake(23)});
    d.scriptEnd();
    // Kept outside the block because the entries vanish with it. Their references must all be
    // released by then, and the wrappers, which outlive the shared pointers, are freed by the
    // deleter afterwards.
    TdKnobMapEntry* built = nullptr;
    {
        std::vector<TdSharedPtr<TdKnobMapEntry>> entries;
        ASSERT_EQ(map.GetEntries(entries), kTdOK);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].get(), known);
        built = entries[1].get();
        ASSERT_NE(built, nullptr);
        EXPECT_NE(built, known);
        EXPECT_EQ(built->GetHandle(), fake(23));
    }
    for (void* h : {fake(21), fake(23)}) EXPECT_EQ(count("retain", h), count("release", h));
    TandelManagerClientDeleterCallback(known, kDeleteKnobMapEntry);
    TandelManagerClientDeleterCallback(built, kDeleteKnobMapEntry);
}

TEST_F(WrapperTest, ControlKindsAnswerNotApplicableAndReadFlagsFromAttributes) {
    TdControlFader fader;
    // Starts as a known pointer, and the list below starts with one element, to show that a not
    // applicable answer leaves the caller's output untouched.
    TdControl* out = &fader;
    EXPECT_EQ(fader.GetControl(0, &out), kTdNotApplicable);
    EXPECT_EQ(out, &fader);
    std::vector<TdControl*> controls{&fader};
    EXPECT_EQ(fader.GetContainedControls(controls), kTdNotApplicable);
    EXPECT_EQ(controls.size(), 1u);
    TdControlSwitchArray keys;
    TdPrimitiveControl* p = nullptr;
    EXPECT_EQ(keys.GetPrimitive(0u, &p), kTdNotApplicable);
    const std::pair<TdControl*, unsigned> counts[] = {{&fader, 15}, {&keys, 0}};
    for (auto [c, n] : counts) EXPECT_EQ(c->GetNumPrimitives(), n);

    TdControlKnobCell cell;
    // GetShowPlugin reads attribute 80, and a stored 2 counts as true. This differs from the flag
    // words in browser lists, where 2 reads as false, so the two conversions cannot share one
    // helper.
    EXPECT_EQ(cell.SetAttribute2(80u, 2, true), kTdOK);
    bool show = false;
    EXPECT_EQ(cell.GetShowPlugin(show), kTdOK);
    EXPECT_TRUE(show);
    EXPECT_EQ(cell.SetPluginIsShowing(true), kTdOK);
    int32_t raw = 0;
    EXPECT_TRUE(d.attribute(cell.GetHandle(), 81, &raw));
    EXPECT_EQ(raw, 1);
    EXPECT_EQ(cell.GetObjectType(), 0);  // attribute 13 not set
    EXPECT_EQ(cell.SetAttribute2(13u, 6, true), kTdOK);
    EXPECT_EQ(cell.GetObjectType(), 6);
}

TEST_F(WrapperTest, LibraryStatusesPassThroughUnchanged) {
    TdControlFader fader;
    // An injected status serves one call and replaces its work: the id is not stored, and the same
    // call made again succeeds. The wrapper must hand the number on without mapping it to one of
    // its own.
    d.inject("TdControlSetId", 1234);
    EXPECT_EQ(fader.SetId(3), 1234u);
    EXPECT_EQ(d.describe(fader.GetHandle()).find(" id="), std::string::npos);
    EXPECT_EQ(fader.SetId(3), kTdOK);

    // A failed start creates no instance; a second instance keeps the first.
    TandelManager::Destroy();
    d.inject("TandelManagerInitializeV21", 77);
    EXPECT_EQ(TandelManager::Initialize(2, 26), 77u);
    EXPECT_EQ(Tandel::GetInstance(), nullptr);
    ASSERT_EQ(TandelManager::Initialize(2, 26), kTdOK);
    Tandel* first = Tandel::GetInstance();
    Tandel second;
    Tandel::SetInstance(&second);
    EXPECT_EQ(Tandel::GetInstance(), first);

    TdNode node;
    unsigned result = 0;
    d.clearLog();
    // Commands 0 and 1 with null data are refused by the wrapper itself, which the empty log
    // proves. With a text, command 0 does reach the library.
    EXPECT_EQ(node.TdNodeCommand(0, 0, 0, result, nullptr, nullptr), kTdUnresolved);
    EXPECT_EQ(node.TdNodeCommand(1, 0, 0, result, nullptr, nullptr), kTdUnresolved);
    EXPECT_TRUE(d.log().empty());
    tTdString text = L"x";
    EXPECT_EQ(node.TdNodeCommand(0, 0, 0, result, &text, nullptr), kTdOK);
    // Here the pointer goes to the library as it is, so the made-up handle 30 shows up in the log
    // as "fb01e0".
    EXPECT_EQ(node.TdNodeCommand(5, 0, 0, result, fake(30), nullptr), kTdOK);
    const auto log = d.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("p:" + hex(fake(30))), std::string::npos) << log[1];
}

}  // namespace
}  // namespace NTandel

namespace NTandel {
namespace {

TEST_F(WrapperTest, MirrorsLeaveTheLibrarysObjectsAndNullClientsAreNotCalled) {
    d.clearLog();
    {
        // A wrapper built around an existing handle does not own the library's object. Its
        // destructor must not ask for that object to be destroyed, so no line in the log may name
        // a destructor.
        TdPrimitiveKnob mirror(fake(40));  // made by the library: the wrapper only mirrors it
        TdKnobMap map(fake(41));
    }
    for (const std::string& line : d.log()) EXPECT_EQ(line.find("Destructor"), std::string::npos) << line;

    // The trampolines do nothing for a null client, nor for one not open to callbacks.
    Recorder detached;
    detached.DetachCallbacks();
    for (void* client : {static_cast<void*>(nullptr), static_cast<void*>(&detached)}) {
        // Known values in both outputs: an override that ran would change them, as Recorder turns
        // a confirm value into 7. Finding 3 and 4 afterwards shows that the trampolines returned
        // early.
        uint16_t value = 3;
        int32_t result = 4;
        clientProcessorCallOnConfirmValueCallback(client, 0, 0, 0, 0, nullptr, &value);
        clientProcessorCallOnPrimitiveCallback(client, 43, 0, 0, 0, 0, nullptr, fake(42), kPrmKnob, 0, nullptr);
        clientProcessorCallOnControlCallback(client, 1, 0, 0, 0, nullptr, nullptr);
        clientProcessorCallOnProcessorCallback(client, 1, 0, nullptr);
        clientNodeCallOnCallback(client, 1, nullptr, nullptr, nullptr, &result);
        EXPECT_EQ(value, 3);
        EXPECT_EQ(result, 4);
    }
    EXPECT_TRUE(detached.calls().empty());
    EXPECT_EQ(d.clientOf(fake(42)), nullptr);  // no wrapper was built for a call that did not happen

    // The table manager is made once, and again after it ended.
    TdTableManager* first = TdTableManager::GetInstance();
    EXPECT_EQ(TdTableManager::GetInstance(), first);
    EXPECT_NE(TdTableManager::LibraryHandle(), nullptr);
    TdTableManager::Destroy();
    EXPECT_EQ(TdTableManager::LibraryHandle(), nullptr);
    EXPECT_NE(TdTableManager::GetInstance(), nullptr);

    // Operations the manager does not offer touch nothing.
    TdRelationshipManager manager(fake(43));
    unsigned id = 77;
    d.clearLog();
    EXPECT_EQ(manager.RequestToCreateGroup(&id), kTdOK);
    EXPECT_EQ(id, 77u);
    EXPECT_TRUE(d.log().empty());
}

}  // namespace
}  // namespace NTandel
