// The library's callback thread against the panel's main thread: surface moves handed to main
// through a coalescing inbox (the library's thread never waits for main), processors deleted while
// moves keep coming, and deletion waiting for a callback that is running.
#include "platform/foundation/CoalescingInbox.h"
#include "platform/foundation/MainThread.h"
#include "platform/runloop/RunLoop.h"
#include "surface/Tandel.h"
#include "surface/TdControl.h"
#include "surface/TdProcessor.h"
#include "surface/tests/TandelDoubleClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace NTandel {
namespace {

using namespace std::chrono_literals;
using surfacetest::TandelDouble;
using zarn::kit::CoalescingInbox;
using zarn::RunLoop;

constexpr auto kPatience = 30s;

class CallbackThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        d.reset();
        ASSERT_EQ(TandelManager::Initialize(2, 26), kTdOK);
    }
    void TearDown() override {
        EXPECT_TRUE(d.waitIdle());
        TandelManager::Destroy();
        RunLoop::main().drain();
    }
    TandelDouble& d = TandelDouble::get();
};

// A model the main thread owns; surface moves reach it only through the inbox.
struct Model {
    std::map<int, int> values;  // parameter -> value, main thread only
};

// As the bridge's processors do: read the moved primitive's value and post it, nothing else.
class HandOffProcessor : public TdProcessor {
public:
    HandOffProcessor(std::weak_ptr<Model> model)
        : m_inbox([model](const int& parameter, int&& value) {
              if (auto m = model.lock()) m->values[parameter] = value;  // only if the model still exists
          }) {}
    ~HandOffProcessor() override { DetachCallbacks(); }
    void OnPrimitiveCallback(tEVT event, unsigned, unsigned controlId, unsigned, unsigned, TdPrimitiveControl* p,
                             unsigned short index, void*) override {
        if (event != 43 || !p) return;
        int value = 0;
        if (p->GetValueAt(index, value) == kTdOK) m_inbox.post(int(controlId), value);
    }

private:
    CoalescingInbox<int, int> m_inbox;
};

TEST_F(CallbackThreadTest, MovesReachTheModelOnMainInOrderWithTheLastValueKept) {
    auto model = std::make_shared<Model>();
    {
        HandOffProcessor processor(model);
        TdControlFader level, pan;
        level.SetId(2);
        pan.SetId(9);
        processor.AddControl(level);
        processor.AddControl(pan);
        TdPrimitiveControl *l = nullptr, *p = nullptr;
        ASSERT_EQ(level.GetPrimitive(0u, &l), kTdOK);
        ASSERT_EQ(pan.GetPrimitive(0u, &p), kTdOK);
        l->Initialize(0, 55);
        l->LoadValueTableInterpolated(-48, 6);
        p->Initialize(0, 129);
        p->LoadValueTableInterpolated(-64, 64);
        // A fast surface: many moves queued while main is busy elsewhere.
        for (uint32_t k = 0; k < 300; ++k) {
            ASSERT_TRUE(d.move(l->GetHandle(), k % 55));
            ASSERT_TRUE(d.move(p->GetHandle(), k % 129));
        }
        ASSERT_TRUE(d.move(l->GetHandle(), 50));
        ASSERT_TRUE(d.waitIdle(int32_t(std::chrono::milliseconds(kPatience).count())));
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return model->values.count(2) && model->values[2] == 2 && model->values.count(9); }, kPatience));
        EXPECT_EQ(model->values[9], -64 + int(299 % 129));
        processor.RemoveControl(level);
        processor.RemoveControl(pan);
    }
    RunLoop::main().drain();
}

// Processors that note calls into themselves after their destruction began.
std::mutex gTombLock;
std::set<const void*> gTombs;
std::atomic<int> gCallsIntoTheDead{0};
std::atomic<int> gCalls{0};

class MortalProcessor : public TdProcessor {
public:
    ~MortalProcessor() override {
        DetachCallbacks();
        std::lock_guard<std::mutex> hold(gTombLock);
        gTombs.insert(this);
    }
    void OnPrimitiveCallback(tEVT, unsigned, unsigned, unsigned, unsigned, TdPrimitiveControl* p, unsigned short index,
                             void*) override {
        {
            std::lock_guard<std::mutex> hold(gTombLock);
            if (gTombs.count(this)) ++gCallsIntoTheDead;
        }
        float v = 0;
        if (p) p->GetValueAt(index, v);  // a call back into the library on its thread
        ++gCalls;
    }
};

TEST_F(CallbackThreadTest, ProcessorsDeletedWhileMovesArriveAreNeverCalledAfterwards) {
    constexpr int kProcessors = 24;
    struct Strip {
        std::unique_ptr<MortalProcessor> processor = std::make_unique<MortalProcessor>();
        std::unique_ptr<TdControlFader> fader = std::make_unique<TdControlFader>();
        void* primitive = nullptr;
    };
    std::vector<Strip> strips(kProcessors);
    std::vector<void*> handles;
    for (Strip& s : strips) {
        s.fader->SetId(2);
        s.processor->AddControl(*s.fader);
        TdPrimitiveControl* p = nullptr;
        ASSERT_EQ(s.fader->GetPrimitive(0u, &p), kTdOK);
        p->Initialize(0, 8);
        p->LoadValueTableInterpolated(0, 7);
        handles.push_back(p->GetHandle());
    }
    // One thread keeps moving every fader while main takes the strips down as the bridge does.
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread surface([&] {
        for (uint32_t k = 0; k < 400 && !stop.load(); ++k) {
            for (void* h : handles) d.move(h, k % 8);  // a primitive already gone is refused
            ++rounds;
        }
    });
    // Deletions begin once moves are being delivered, however slow the machine.
    const auto started = std::chrono::steady_clock::now() + kPatience;
    while (gCalls.load() == 0 && std::chrono::steady_clock::now() < started) std::this_thread::sleep_for(1ms);
    for (size_t n = 0; n < strips.size(); ++n) {
        // Each strip goes while moves of it are still queued or running.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (rounds.load() < int(n) * 8 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        Strip& s = strips[n];
        s.processor->DetachCallbacks();
        s.processor->RemoveControl(*s.fader);
        s.fader.reset();
        s.processor.reset();
    }
    stop = true;
    surface.join();
    EXPECT_TRUE(d.waitIdle(int32_t(std::chrono::milliseconds(kPatience).count())));
    EXPECT_EQ(gCallsIntoTheDead.load(), 0);
    EXPECT_GT(gCalls.load(), 0) << "no move reached a processor: the test proved nothing";
    EXPECT_EQ(d.counter("objects.live"), 0);
    std::lock_guard<std::mutex> hold(gTombLock);
    gTombs.clear();
}

// Deleting a processor waits for its callback that is running.
class SlowProcessor : public TdProcessor {
public:
    ~SlowProcessor() override { DetachCallbacks(); }
    void OnPrimitiveCallback(tEVT, unsigned, unsigned, unsigned, unsigned, TdPrimitiveControl*, unsigned short,
                             void*) override {
        std::unique_lock<std::mutex> hold(lock);
        entered = true;
        changed.notify_all();
        changed.wait_for(hold, kPatience, [this] { return mayLeave; });
        left = true;
    }
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, mayLeave = false;
    std::atomic<bool> left{false};
};

TEST_F(CallbackThreadTest, DeletionWaitsForARunningCallback) {
    auto* processor = new SlowProcessor();
    auto* fader = new TdControlFader();
    processor->AddControl(*fader);
    TdPrimitiveControl* p = nullptr;
    ASSERT_EQ(fader->GetPrimitive(0u, &p), kTdOK);
    p->Initialize(0, 2);
    ASSERT_TRUE(d.move(p->GetHandle(), 1));
    {
        std::unique_lock<std::mutex> hold(processor->lock);
        ASSERT_TRUE(processor->changed.wait_for(hold, kPatience, [&] { return processor->entered; }));
    }
    std::atomic<bool>* left = &processor->left;
    std::thread release([processor] {
        std::this_thread::sleep_for(50ms);
        std::lock_guard<std::mutex> hold(processor->lock);
        processor->mayLeave = true;
        processor->changed.notify_all();
    });
    processor->DetachCallbacks();  // returns only once the callback has left
    EXPECT_TRUE(left->load());
    release.join();
    processor->RemoveControl(*fader);
    delete fader;
    delete processor;
}

}  // namespace
}  // namespace NTandel
