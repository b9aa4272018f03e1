// A hand-off to the main thread that keeps only the newest payload per key: a fast producer
// (a control surface moving a fader) never floods the main queue, and main applies the last word.
#pragma once

#include "platform/foundation/MainThread.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zarn::kit {

// post() from any thread takes a short mutex and never waits for main. Payloads are delivered on
// main, in the order their keys were first posted since the last delivery, one main-queue task per
// batch. Construction, destruction and drain() on main; payloads still waiting at destruction are
// dropped. `Key` needs operator<.
template <class Key, class Payload>
class CoalescingInbox {
public:
    using Handler = std::function<void(const Key&, Payload&&)>;

    explicit CoalescingInbox(Handler onMain) : m_state(std::make_shared<State>()) {
        m_state->handler = std::move(onMain);
    }
    ~CoalescingInbox() {
        std::lock_guard<std::mutex> g(m_state->lock);
        m_state->closed = true;
        m_state->order.clear();
        m_state->latest.clear();
    }
    CoalescingInbox(const CoalescingInbox&) = delete;
    CoalescingInbox& operator=(const CoalescingInbox&) = delete;

    void post(Key key, Payload payload) {
        bool schedule = false;
        {
            std::lock_guard<std::mutex> g(m_state->lock);
            if (m_state->closed) return;
            auto it = m_state->latest.find(key);
            if (it != m_state->latest.end()) {
                it->second = std::move(payload);
            } else {
                m_state->order.push_back(key);
                m_state->latest.emplace(std::move(key), std::move(payload));
            }
            if (!m_state->scheduled) m_state->scheduled = schedule = true;
        }
        if (schedule)
            MainThread::post([weak = std::weak_ptr<State>(m_state)] {
                if (auto state = weak.lock()) deliver(*state);
            });
    }

    // Main thread: delivers what is waiting now.
    void drain() {
        std::shared_ptr<State> keep = m_state;  // the handler may destroy this inbox
        deliver(*keep);
    }

    size_t pending() const {
        std::lock_guard<std::mutex> g(m_state->lock);
        return m_state->order.size();
    }

private:
    struct State {
        mutable std::mutex lock;
        Handler handler;
        std::vector<Key> order;
        std::map<Key, Payload> latest;
        bool scheduled = false;
        bool closed = false;
    };

    static void deliver(State& state) {
        std::vector<Key> order;
        std::map<Key, Payload> latest;
        {
            std::lock_guard<std::mutex> g(state.lock);
            order.swap(state.order);
            latest.swap(state.latest);
            state.scheduled = false;  // a post from here on schedules the next batch
        }
        for (const Key& key : order) {
            {
                std::lock_guard<std::mutex> g(state.lock);
                if (state.closed) return;  // the handler destroyed the inbox
            }
            auto it = latest.find(key);
            state.handler(key, std::move(it->second));
        }
    }

    std::shared_ptr<State> m_state;
};

}  // namespace zarn::kit
