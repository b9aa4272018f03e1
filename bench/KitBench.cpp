// The kit's model layer: one observed set (1 and 10 observers and one dependent key) against a plain
// member write and a std::function call measured in the same run; a fetch of 1,000 objects by one
// attribute; save and load of a 1,000-object store.
#include <benchmark/benchmark.h>

#include "platform/foundation/LogCapture.h"
#include "platform/foundation/Object.h"
#include "platform/objstore/Context.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace zarn::kit;

namespace {

using Clock = std::chrono::steady_clock;

// Both references stay at zero until main stores their medians, and timed leaves out a ratio whose
// reference is still zero.
double g_memberNs = 0;    // reference: one plain member write
double g_functionNs = 0;  // reference: one std::function call that writes the member

struct Plain {
    double level = 0;
};

// Reads the clock once before and once after the whole loop, so the result includes loop overhead
// but spreads the clock's cost over all calls. `calls` must be above zero because it is the
// divisor.
template <typename F>
double nsPerCall(F&& f, int calls) {
    const auto t0 = Clock::now();
    for (int i = 0; i < calls; ++i) f(i);
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / calls;
}

// Runs `f` in batches, reports the time per call and its ratios to the two references.
template <typename F>
void timed(benchmark::State& state, int batch, F&& f) {
    double totalNs = 0;
    int64_t calls = 0;
    for (auto _ : state) {
        // Only the batch lies between the two clock reads. The index passed to `f` starts again at
        // 0 for each batch.
        const auto t0 = Clock::now();
        for (int i = 0; i < batch; ++i) f(i);
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        // The library expects seconds, hence the division. Benchmarks using this helper are
        // registered with UseManualTime so that this value is the one reported.
        state.SetIterationTime(ns / 1e9);
        totalNs += ns;
        calls += batch;
    }
    // The mean over every batch: three batches of 1,000 calls taking 60,000 ns in all give 20 ns
    // per call.
    const double per = totalNs / double(calls);
    state.counters["ns_per_op"] = per;
    if (g_memberNs > 0) state.counters["x_member_write"] = per / g_memberNs;
    if (g_functionNs > 0) state.counters["x_std_function"] = per / g_functionNs;
}

// One stored value and one computed from it. The key table below links the two, so a set of
// "level" also concerns observers of "doubled".
class Model : public Object {
    KV_CLASS(Model, Object)
    double level() const { return m_level; }
    void setLevel(double v) {
        KV_SETTER("level");
        m_level = v;
    }
    double doubled() const { return m_level * 2; }

private:
    double m_level = 0;
};

}  // namespace

KV_TABLE(Model) {
    KV_KEY(level, level, setLevel);
    KV_GETTER(doubled, doubled);
    // "doubled" has no setter and changes only through "level": setting level to 3 makes it read
    // 6.
    KV_AFFECTING(doubled, "level");
}

namespace {

void BM_PlainMemberWrite(benchmark::State& state) {
    Plain p;
    timed(state, 1000, [&](int i) {
        p.level = i;
        // Together with the clobber below, this makes the compiler perform each store instead of
        // keeping only the last one of the loop.
        benchmark::DoNotOptimize(p.level);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_PlainMemberWrite)->UseManualTime();

void BM_StdFunctionCall(benchmark::State& state) {
    Plain p;
    std::function<void(double)> set = [&](double v) { p.level = v; };
    // Hides the stored target from the optimizer, so the loop measures a real indirect call and
    // not an inlined assignment.
    benchmark::DoNotOptimize(set);
    timed(state, 1000, [&](int i) {
        set(i);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_StdFunctionCall)->UseManualTime();

// One set through key-value coding, told to `observers` observers of the key and one observer of a
// dependent key (which reads the recomputed value).
void BM_ObservedSetValue(benchmark::State& state) {
    auto m = std::make_shared<Model>();
    // The tokens are held until the function returns, so they outlive all the timed sets.
    std::vector<ObservationToken> tokens;
    double sink = 0;
    for (int i = 0; i < state.range(0); ++i)
        tokens.push_back(m->observe("level", {true, false}, [&](const Change& c) { sink += c.newValue.doubleValue(); }));
    // This observer comes on top of the counted ones, so Arg(10) registers eleven. With ten on
    // "level", setting 3 adds 10 * 3 + 6 = 36 to the sink.
    tokens.push_back(m->observe("doubled", {true, false}, [&](const Change& c) { sink += c.newValue.doubleValue(); }));
    // Successive calls pass different values, also across batches, where 999 is followed by 0.
    // Only the very first set writes the value already there.
    timed(state, 1000, [&](int i) { m->setValue("level", double(i)); });
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_ObservedSetValue)->Arg(1)->Arg(10)->UseManualTime();

// The same through the C++ setter (KV_SETTER).
void BM_ObservedSetter(benchmark::State& state) {
    auto m = std::make_shared<Model>();
    std::vector<ObservationToken> tokens;
    double sink = 0;
    for (int i = 0; i < state.range(0); ++i)
        tokens.push_back(m->observe("level", {true, false}, [&](const Change& c) { sink += c.newValue.doubleValue(); }));
    tokens.push_back(m->observe("doubled", {true, false}, [&](const Change& c) { sink += c.newValue.doubleValue(); }));
    timed(state, 1000, [&](int i) { m->setLevel(i); });
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_ObservedSetter)->Arg(1)->Arg(10)->UseManualTime();

// Channel.device and Device.channels name each other as inverses, and fill uses these names as
// string keys, so a rename has to be made in every place.
std::shared_ptr<const Schema> storeSchema() {
    std::vector<EntityDesc> e;
    e.push_back({"Channel",
                 nullptr,
                 {{"index", AttributeType::Integer32},
                  {"audioObjectID", AttributeType::Integer64},
                  {"name", AttributeType::String},
                  {"mixerLevel", AttributeType::Double},
                  {"mute", AttributeType::Boolean},
                  {"routing", AttributeType::Binary}},
                 {{"device", "Device", false, "channels", DeleteRule::Nullify}},
                 {}});
    e.push_back({"Device",
                 nullptr,
                 {{"name", AttributeType::String}},
                 {{"channels", "Channel", true, "device", DeleteRule::Cascade}},
                 {}});
    return std::make_shared<Schema>(std::move(e));
}

// Creates one device and `n` channels that all point to it, so the context ends up with n + 1
// objects.
void fill(Context& ctx, int n) {
    auto device = ctx.insert("Device");
    device->setValue("name", "Unit");
    for (int i = 0; i < n; ++i) {
        auto c = ctx.insert("Channel");
        c->setValue("index", i);
        // The int64_t operand is needed because shifting a plain int by 32 is undefined. The
        // result exceeds 32 bits: i = 5 gives 0x1FF00000005.
        c->setValue("audioObjectID", (int64_t{0x1FF} << 32) | i);
        c->setValue("name", "Analog " + std::to_string(i));
        c->setValue("mixerLevel", -6.5);
        c->setValue("mute", i % 2 == 0);
        const uint64_t routing[2] = {uint64_t(i), 7};
        c->setValue("routing", Value::bytes(routing, sizeof routing));
        c->setValue("device", device);
    }
}

// 1,000 objects of one entity; the fetch keeps the 1 in 10 whose attribute matches.
void BM_Fetch1000ByAttribute(benchmark::State& state) {
    Context ctx(storeSchema());
    fill(ctx, 1000);
    size_t found = 0;
    // Matches indexes 3, 13, up to 993, which is 100 of the 1,000 channels.
    FetchRequest request{"Channel", [](ManagedObject& o) { return o.valueForKey("index").intValue() % 10 == 3; }, {}};
    timed(state, 10, [&](int) { found += ctx.fetch(request).objects.size(); });
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_Fetch1000ByAttribute)->UseManualTime();

// The process id keeps simultaneous runs apart. Save and load share this path within a run, so
// each removes the file when done.
std::string storePath() {
    return (std::filesystem::temp_directory_path() / ("kitbench-" + std::to_string(::getpid()) + ".store")).string();
}

void BM_Save1000(benchmark::State& state) {
    const std::string path = storePath();
    Context ctx(storeSchema());
    (void)ctx.addStore(path);
    fill(ctx, 1000);
    timed(state, 1, [&](int) {
        // A true result from save means failure here.
        if (ctx.save()) state.SkipWithError("save failed");
    });
    std::filesystem::remove(path);
}
BENCHMARK(BM_Save1000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Load1000(benchmark::State& state) {
    const std::string path = storePath();
    {
        // The inner scope destroys the writing context before timing starts, leaving only the file
        // to load from.
        Context ctx(storeSchema());
        (void)ctx.addStore(path);
        fill(ctx, 1000);
        if (ctx.save()) state.SkipWithError("save failed");
    }
    timed(state, 1, [&](int) {
        // Building and destroying the schema and context is inside the timed call, so it counts
        // towards the load figure.
        Context ctx(storeSchema());
        if (ctx.addStore(path).status != StoreStatus::Ok) state.SkipWithError("load failed");
    });
    std::filesystem::remove(path);
}
BENCHMARK(BM_Load1000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The references, measured once before the benchmarks (median of several runs).
    Plain p;
    std::function<void(double)> set = [&](double v) { p.level = v; };
    benchmark::DoNotOptimize(set);
    std::vector<double> member, function;
    // The two references alternate within each round, so a slow spell of the machine tends to
    // affect both. This must finish before the benchmarks run, as timed reads the results.
    for (int r = 0; r < 15; ++r) {
        member.push_back(nsPerCall(
            [&](int i) {
                p.level = i;
                benchmark::DoNotOptimize(p.level);
                benchmark::ClobberMemory();
            },
            200000));
        function.push_back(nsPerCall(
            [&](int i) {
                set(i);
                benchmark::ClobberMemory();
            },
            200000));
    }
    std::sort(member.begin(), member.end());
    std::sort(function.begin(), function.end());
    // With 15 sorted samples this picks index 7, the middle one, so a few disturbed rounds do not
    // shift the reference.
    g_memberNs = member[member.size() / 2];
    g_functionNs = function[function.size() / 2];
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
