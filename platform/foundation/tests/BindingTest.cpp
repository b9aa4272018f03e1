#include "platform/foundation/LogCapture.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/ValueTransformer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zarn::kit;

namespace {

// A fake observable model.
class Source : public Object {
    KV_CLASS(Source, Object)
    Value level() const { return m_level; }
    void setLevel(Value v) {
        m_level = std::move(v);
        ++sets;
    }
    Value label() const { return m_label; }
    void setLabel(Value v) { m_label = std::move(v); }
    std::shared_ptr<Source> peer() const { return m_peer; }
    void setPeer(std::shared_ptr<Source> p) { m_peer = std::move(p); }
    void deleteNow() { markDeleted(); }
    int sets = 0;

private:
    Value m_level;
    Value m_label;
    std::shared_ptr<Source> m_peer;
};

KV_TABLE(Source) {
    KV_KEY(level, level, setLevel);
    KV_KEY(label, label, setLabel);
    KV_KEY(peer, peer, setPeer);
}

// A fake control: a two-way "value" binding of the Value kind, "enabled" of the State kind, every
// other name Generic. Its action writes the value back through the binding, as controls do.
class Control : public Object {
public:
    BindingSlot exposedBinding(std::string_view name) override {
        if (name == "value")
            return {BindingKind::Value, [this](const Value& v) { setShown(v); }, [this] { return shown; }};
        if (name == "enabled")
            return {BindingKind::State, [this](const Value& v) { enabled = v.boolValue(); },
                    [this] { return Value(enabled); }};
        return Object::exposedBinding(name);
    }
    void setShown(const Value& v) {
        shown = v;
        applied.push_back(v.stringValue());
        // A control that sends its action when its value changes: the echo rule must stop it.
        if (sendsOnChange) sentDuringPush.push_back(sendAction());
    }
    // The user changed the value: write it back, as the base sendAction of a control does.
    bool sendAction() {
        if (PushScope::isPushing(this)) return false;
        writeBack("value", shown);
        return true;
    }

    Value shown;
    bool enabled = true;
    bool sendsOnChange = false;
    std::vector<std::string> applied;
    std::vector<bool> sentDuringPush;
};

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override { Object::setOffMainPolicy(Object::OffMainPolicy::Abort); }
    std::shared_ptr<Source> model = std::make_shared<Source>();
    std::shared_ptr<Control> control = std::make_shared<Control>();
};

TEST_F(BindingTest, PushesAtBindAndOnEveryChange) {
    model->setLevel(3);
    control->bind("value", model, "level");
    model->setValue("level", 4);
    model->setValue("level", 4);  // the Value kind applies an equal value again
    EXPECT_EQ(control->applied, (std::vector<std::string>{"3", "4", "4"}));
    const BindingInfo* info = control->infoForBinding("value");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->source.lock(), model);
    EXPECT_EQ(info->keyPath, "level");
    EXPECT_EQ(control->infoForBinding("enabled"), nullptr);
}

TEST_F(BindingTest, GenericBindingsSkipEqualValuesAfterBindTime) {
    auto target = std::make_shared<Source>();
    target->setLevel(7);
    target->bind("level", model, "label");  // Generic: setValue("level", ...)
    model->setLabel(7);
    target->bind("level", model, "label");  // at bind time an equal value is still pushed
    EXPECT_EQ(target->sets, 3);
    model->setValue("label", 7.0);  // equal to the target's value: skipped
    EXPECT_EQ(target->sets, 3);
    model->setValue("label", 8);
    EXPECT_EQ(target->sets, 4);
    EXPECT_EQ(target->level(), Value(8));
}

TEST_F(BindingTest, TwoModelsBoundToEachOtherDoNotLoop) {
    auto left = std::make_shared<Source>();
    auto right = std::make_shared<Source>();
    left->bind("label", right, "label");
    right->bind("label", left, "label");
    left->setValue("label", "L");
    EXPECT_EQ(right->label(), Value("L"));
    EXPECT_EQ(left->label(), Value("L"));
}

TEST_F(BindingTest, PlaceholdersThenTransformer) {
    BindingOptions o;
    o.notApplicablePlaceholder = Value("n/a");
    o.nullPlaceholder = Value("none");
    control->bind("value", model, "level", o);
    model->setValue("level", Value::notApplicable());
    model->setValue("level", Value::null());
    model->setValue("level", 2);
    EXPECT_EQ(control->applied, (std::vector<std::string>{"none", "n/a", "none", "2"}));

    // Without placeholders the markers themselves arrive.
    control->applied.clear();
    control->bind("value", model, "level");
    model->setValue("level", Value());
    EXPECT_TRUE(control->shown.isNil()) << "a Nil value reaches the target as it was read";

    BindingOptions negate;
    negate.transformerName = "NSNegateBoolean";
    negate.nullPlaceholder = Value(true);  // the placeholder goes through the transformer
    control->bind("enabled", model, "label", negate);
    EXPECT_FALSE(control->enabled);
    struct Case {
        Value in;
        bool enabled;
    };
    const Case cases[] = {{Value(0), true}, {Value(false), true}, {Value(2), false}, {Value("x"), false}};
    for (const Case& c : cases) {
        model->setValue("label", c.in);
        EXPECT_EQ(control->enabled, c.enabled) << c.in.describe();
    }
}

TEST_F(BindingTest, NegateBooleanTransformer) {
    auto t = ValueTransformer::named("NSNegateBoolean");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->allowsReverse());
    for (const Value& v : {Value(), Value::null(), Value(0), Value(false), Value(0.0)})
        EXPECT_EQ(t->transform(v), Value(true)) << v.describe();
    for (const Value& v : {Value(1), Value(true), Value(-0.5), Value("NO")})
        EXPECT_EQ(t->transform(v), Value(false)) << v.describe();
    EXPECT_EQ(t->reverse(Value(true)), Value(false));
}

TEST_F(BindingTest, AnUnknownTransformerLogsOnceAndBindsUntransformed) {
    LogCapture log(true);
    BindingOptions o;
    o.transformerName = "NoSuchTransformerForThisTest";
    model->setLevel(5);
    control->bind("value", model, "level", o);
    auto other = std::make_shared<Control>();
    other->bind("value", model, "level", o);
    EXPECT_EQ(control->shown, Value(5));
    EXPECT_EQ(log.count("NoSuchTransformerForThisTest"), 1u);
}

TEST_F(BindingTest, WriteBackReverseTransformsAndWrites) {
    class Scale : public ValueTransformer {
    public:
        std::optional<Value> transform(const Value& v) const override { return Value(v.doubleValue() * 10); }
        std::optional<Value> reverse(const Value& v) const override {
            if (v.doubleValue() < 0) return std::nullopt;  // refuses: nothing written
            return Value(v.doubleValue() / 10);
        }
        bool allowsReverse() const override { return true; }
    };
    BindingOptions o;
    o.transformer = std::make_shared<Scale>();
    model->setLevel(1);
    control->bind("value", model, "level", o);
    EXPECT_EQ(control->shown, Value(10));
    control->shown = Value(50);
    EXPECT_TRUE(control->sendAction());
    EXPECT_EQ(model->level(), Value(5));
    control->shown = Value(-1);
    control->sendAction();
    EXPECT_EQ(model->level(), Value(5));

    // A transformer that cannot reverse writes nothing back.
    BindingOptions negate;
    negate.transformer = std::make_shared<NegateBooleanTransformer>();
    class OneWay : public NegateBooleanTransformer {
        bool allowsReverse() const override { return false; }
    };
    BindingOptions oneWay;
    oneWay.transformer = std::make_shared<OneWay>();
    control->bind("value", model, "label", oneWay);
    const int sets = model->sets;
    control->writeBack("value", Value(1));
    EXPECT_TRUE(model->label().isNil());
    EXPECT_EQ(model->sets, sets);

    control->writeBack("unbound", Value(1));  // not bound: nothing happens
}

TEST_F(BindingTest, EchoRuleAPushedValueNeverComesBackAsAnActionOrAWrite) {
    control->sendsOnChange = true;
    control->bind("value", model, "level");
    model->setValue("level", 9);
    EXPECT_EQ(control->sentDuringPush, (std::vector<bool>{false, false}));
    EXPECT_EQ(model->sets, 1);
    EXPECT_FALSE(PushScope::isPushing(control.get()));
    // Outside a push the user's action writes.
    control->shown = Value(11);
    EXPECT_TRUE(control->sendAction());
    EXPECT_EQ(model->level(), Value(11));
}

TEST_F(BindingTest, RebindReplacesAndUnbindStops) {
    auto other = std::make_shared<Source>();
    model->setLevel(1);
    other->setLevel(2);
    const size_t before = model->observationCount();
    control->bind("value", model, "level");
    control->bind("value", other, "level");
    EXPECT_EQ(model->observationCount(), before);
    model->setValue("level", 3);
    EXPECT_EQ(control->applied, (std::vector<std::string>{"1", "2"}));
    control->unbind("value");
    control->unbind("value");    // unbound: harmless
    control->unbind("nothing");  // never bound: harmless
    other->setValue("level", 4);
    EXPECT_EQ(control->applied.size(), 2u);
    EXPECT_EQ(other->observationCount(), 0u);
}

TEST_F(BindingTest, ADestroyedTargetUnbindsAll) {
    LogCapture log(true);  // "tag" is not a key of the control
    const size_t before = model->observationCount();
    {
        auto temp = std::make_shared<Control>();
        temp->bind("value", model, "level");
        temp->bind("enabled", model, "label");
        temp->bind("tag", model, "peer.level");
        EXPECT_GT(model->observationCount(), before);
    }
    EXPECT_EQ(model->observationCount(), before);
    model->setValue("level", 1);  // nobody left to tell; ASan checks no freed target is touched
}

TEST_F(BindingTest, ADeletedOrDestroyedSourceLeavesTheBindingInert) {
    LogCapture log(true);
    model->setLevel(1);
    control->bind("value", model, "level");
    model->deleteNow();
    model->setValue("level", 2);  // dropped with a log line
    EXPECT_EQ(control->applied, (std::vector<std::string>{"1"}));
    control->shown = Value(5);
    control->sendAction();
    EXPECT_EQ(model->level(), Value(1));
    EXPECT_TRUE(log.contains("its source is gone or deleted"));

    auto gone = std::make_shared<Source>();
    control->bind("value", gone, "level");
    gone.reset();
    log.clear();
    control->writeBack("value", Value(3));
    EXPECT_TRUE(log.contains("its source is gone or deleted"));
    EXPECT_NE(control->infoForBinding("value"), nullptr);
}

TEST_F(BindingTest, ABoundKeyPathFollowsItsIntermediate) {
    auto a = std::make_shared<Source>();
    auto b = std::make_shared<Source>();
    a->setLevel(1);
    b->setLevel(2);
    model->setPeer(a);
    control->bind("value", model, "peer.level");
    model->setValue("peer", b);
    a->setValue("level", 10);  // off the path now
    b->setValue("level", 20);
    control->shown = Value(21);
    control->sendAction();
    // The written value comes back as a push (no action: the echo rule).
    EXPECT_EQ(control->applied, (std::vector<std::string>{"1", "2", "20", "21"}));
    EXPECT_EQ(b->level(), Value(21));
    EXPECT_EQ(a->level(), Value(10));
}

}  // namespace
