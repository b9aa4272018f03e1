// What the controls' tests share: a fake model whose keys count their writes, a target recording
// actions, and a window fixture with helpers that turn control points into window points.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/controls/Control.h"
#include "platform/appkit/views/Event.h"
#include "platform/appkit/views/Window.h"
#include "platform/foundation/Object.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

namespace ovtest {

using namespace zarn::kit;

// A model with the attributes the controls bind to; each write is counted.
class FakeModel : public Object {
    KV_CLASS(FakeModel, Object)
    Value level() const { return m_level; }
    void setLevel(Value v) {
        KV_SETTER("level");
        m_level = std::move(v);
        ++writes;
    }
    Value gain() const { return m_gain; }
    void setGain(Value v) {
        KV_SETTER("gain");
        m_gain = std::move(v);
        ++writes;
    }
    long mute() const { return m_mute; }
    void setMute(long v) {
        KV_SETTER("mute");
        m_mute = v;
        ++writes;
        writeLog.push_back(v);
    }
    double minimum() const { return m_minimum; }
    void setMinimum(double v) {
        KV_SETTER("minimum");
        m_minimum = v;
    }
    double maximum() const { return m_maximum; }
    void setMaximum(double v) {
        KV_SETTER("maximum");
        m_maximum = v;
    }
    bool identify() const { return m_identify; }
    void setIdentify(bool v) {
        KV_SETTER("identify");
        m_identify = v;
        ++writes;
    }
    std::string prefix() const { return m_prefix; }
    void setPrefix(std::string v) {
        KV_SETTER("prefix");
        m_prefix = std::move(v);
    }

    int writes = 0;
    std::vector<long> writeLog;

private:
    Value m_level = Value(0);
    Value m_gain = Value(0);
    long m_mute = 0;
    double m_minimum = -48;
    double m_maximum = 6;
    bool m_identify = false;
    std::string m_prefix = "A";
};

// Records the actions it is sent, with the sender's value at that moment.
class RecordingTarget : public Object {
public:
    bool performAction(std::string_view action, Object* sender) override {
        actions.push_back(std::string(action));
        if (auto* c = dynamic_cast<Control*>(sender)) values.push_back(c->objectValue());
        return true;
    }
    std::vector<std::string> actions;
    std::vector<Value> values;
};

class ControlWindow : public testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Rect{100, 100, 400, 300}, BorderlessWindowMask);
        window->setBackgroundColor(Color::white(1));
        target = std::make_shared<RecordingTarget>();
        model = std::make_shared<FakeModel>();
    }
    void TearDown() override {
        if (window) window->orderOut();
    }
    // Adds a control to the window, aimed at the recording target with action "act:".
    template <typename T>
    std::shared_ptr<T> add(std::shared_ptr<T> c) {
        window->contentView()->addSubview(c);
        c->setTarget(target);
        c->setAction("act:");
        return c;
    }
    // A point of a view (its coordinates) in window coordinates.
    static Point at(const View& v, Point p) { return v.convertPointToView(p, nullptr); }
    static Point centre(const View& v) { return at(v, Point{v.bounds().midX(), v.bounds().midY()}); }

    std::shared_ptr<Window> window;
    std::shared_ptr<RecordingTarget> target;
    std::shared_ptr<FakeModel> model;
};

}  // namespace ovtest
