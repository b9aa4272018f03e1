// The agent's panels and background pieces: the default input/output offer and what accepting
// writes, the web update check against a server on 127.0.0.1 (good lists, bad answers, the
// schedule), and the one-channel unit's metering with a fake driver.
// The testkit's probes before the support header: it brings a `testing` namespace of ours.
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/testkit/ViewTesting.h"

#include "agent/tests/AgentTestSupport.h"

#include "agent/DefaultInputOutputController.h"
#include "agent/WebUpdateCheck.h"
#include "Software/Messaging/MeterTranslations.h"
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/Sleeper.h"
#include "platform/testkit/TestEnvironment.h"
#include "tests/support/LocalHttpServer.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace traymate::testing {
namespace {

namespace fs = std::filesystem;
using zarn::e2e::LocalHttpServer;
using zarn::kit::Dict;
using zarn::kit::LogCapture;
using zarn::kit::Value;
using zarn::model::PersistenceSettingController;

// These are 64-bit ids, while the property writes carry 32-bit ones, so the tests narrow them
// explicitly with UInt32 or AudioObjectID before comparing or indexing.
constexpr UInt64 kUnit = 0x20, kSecond = 0x30;
constexpr const char* kTetrel = "AppleUSBAudioDevice:Tesmor | Tetrel";

// Joins the panel to the fake hardware's record of property writes. Tests describe the hardware
// with system() and device(), call build(), and only then fetch models with deviceModel() to hand
// to the panel.
class DefaultOutputPanel : public AgentModelFixture {
protected:
    // The writes to the system object's default devices, as (selector, device).
    std::vector<std::pair<UInt32, UInt32>> defaultWrites() const {
        // Keeps the writes in the order they were made, so a test can check the sequence as well
        // as the values.
        std::vector<std::pair<UInt32, UInt32>> out;
        for (const auto& w : hw.writes) {
            // The size test protects the four-byte copy below: a shorter value would be read past
            // its end. Writes to a device itself are dropped too, as only the system object holds
            // the defaults.
            if (w.key.id != kAudioObjectSystemObject || w.bytes.size() != 4) continue;
            if (w.key.selector != kAudioHardwarePropertyDefaultOutputDevice &&
                w.key.selector != kAudioHardwarePropertyDefaultInputDevice)
                continue;
            UInt32 v;
            std::memcpy(&v, w.bytes.data(), 4);
            out.emplace_back(w.key.selector, v);
        }
        return out;
    }
    DefaultInputOutputController panel;
};

TEST_F(DefaultOutputPanel, OneUnitIsNamedAndAcceptingMakesItTheDefaultOutputThenInput) {
    system({kUnit});
    device(kUnit, kTetrel, "Tetrel");
    build();
    panel.displayDefaultInputOutputPanel({deviceModel(kUnit)});
    ASSERT_TRUE(panel.defaultInputOutputPanel().isVisible());
    EXPECT_EQ(panel.defaultInputOutputMessage().stringValue(),
              "Would you like to choose Tetrel for computer sound input and output?");
    // With a single unit there is nothing to choose, so the list is disabled and accepting must
    // take that unit without a selection.
    EXPECT_FALSE(panel.defaultInputOutputDeviceSelector().isEnabled());
    panel.buttonPressed(DefaultInputOutputController::kAccept);
    EXPECT_FALSE(panel.defaultInputOutputPanel().isVisible());
    // Comparing the whole list checks three things at once: output is written before input, both
    // get the same device, and no third default write follows.
    const std::vector<std::pair<UInt32, UInt32>> want{{kAudioHardwarePropertyDefaultOutputDevice, UInt32(kUnit)},
                                                      {kAudioHardwarePropertyDefaultInputDevice, UInt32(kUnit)}};
    EXPECT_EQ(defaultWrites(), want);
    // The box was left unchecked, so accepting must not store the flag that would suppress later
    // offers.
    EXPECT_FALSE(PersistenceSettingController::sharedManager().objectForKey(DefaultInputOutputController::kDoNotDisplayKey).boolValue());
}

TEST_F(DefaultOutputPanel, SeveralUnitsAreListedAndTheChosenOneTaken) {
    system({kUnit, kSecond});
    device(kUnit, kTetrel, "Tetrel");
    device(kSecond, kTetrel, "Tetrel B");
    build();
    panel.displayDefaultInputOutputPanel({deviceModel(kUnit), deviceModel(kSecond)});
    EXPECT_EQ(panel.defaultInputOutputMessage().stringValue(),
              "Would you like to choose one of the following devices for computer sound input and output?");
    EXPECT_TRUE(panel.defaultInputOutputDeviceSelector().isEnabled());
    // Titles follow the order in which the models were passed, so index 1, selected further down,
    // stands for kSecond.
    EXPECT_EQ(panel.defaultInputOutputDeviceSelector().itemTitles(), (std::vector<std::string>{"Tetrel", "Tetrel B"}));
    // The whole question shows, from the field's top and wrapped onto a second line (one line
    // would be cut at the panel's edge).
    const zarn::kit::Image message = zarn::kit::test::renderToImage(panel.defaultInputOutputMessage());
    // Looks for one dark pixel in rows top to bottom, both included, across the first 120 columns.
    // Only the red channel is compared, which is enough to tell dark text from a light ground.
    auto inkIn = [&](int top, int bottom) {
        for (int y = top; y <= bottom; ++y)
            for (int x = 0; x < 120; ++x)
                if (message.pixelAt(x, y).r < 100) return true;
        return false;
    };
    // One band of rows for each line of text. If the message did not wrap, rows 18 to 23 would
    // hold no ink and the second check would fail.
    EXPECT_TRUE(inkIn(2, 9));
    EXPECT_TRUE(inkIn(18, 23));
    panel.defaultInputOutputDeviceSelector().selectItemAtIndex(1);
    panel.buttonPressed(DefaultInputOutputController::kAccept);
    // An assertion rather than an expectation, because the next line indexes the list and must not
    // run on an empty one.
    ASSERT_EQ(defaultWrites().size(), 2u);
    EXPECT_EQ(defaultWrites()[0].second, UInt32(kSecond));
}

TEST_F(DefaultOutputPanel, DecliningWithTheBoxCheckedIsRememberedAndANamelessUnitShowsNothing) {
    system({kUnit});
    device(kUnit, kTetrel, "Tetrel");
    build();
    panel.displayDefaultInputOutputPanel({deviceModel(kUnit)});
    // The box has to be set before the button is pressed, since the press is what stores the
    // choice and closes the panel.
    panel.defaultInputOutputDoNotAskAgainButton().setState(1);
    panel.buttonPressed(DefaultInputOutputController::kDecline);
    EXPECT_TRUE(defaultWrites().empty());
    // Stored in the shared file: a later run reads it.
    auto later = PersistenceSettingController::makeForTesting(PersistenceSettingController::sharedManager().path());
    EXPECT_TRUE(later->objectForKey(DefaultInputOutputController::kDoNotDisplayKey).boolValue());
    // The same unit that brought up the panel above must not do so now, which shows that the
    // stored flag is consulted on each display.
    panel.displayDefaultInputOutputPanel({deviceModel(kUnit)});
    EXPECT_FALSE(panel.defaultInputOutputPanel().isVisible());

    // Without this the flag stored above would keep the panel hidden, and the checks that follow
    // would pass whatever the unit's name.
    clearPreferences();
    // The name is replaced both in the fake hardware and in the model, so the panel meets the same
    // one whichever source it comes from.
    hw.putString(kUnit, kAudioObjectPropertyName, kGlob, 0, "");
    deviceModel(kUnit)->setValue("name", Value(""));
    panel.displayDefaultInputOutputPanel({deviceModel(kUnit)});
    EXPECT_FALSE(panel.defaultInputOutputPanel().isVisible());
    panel.displayDefaultInputOutputPanel({});
    EXPECT_FALSE(panel.defaultInputOutputPanel().isVisible());
}

// ---- the web update check ------------------------------------------------------------------------

std::string versions(const std::string& component, const std::string& key, int major, int minor, int build) {
    // Nests component, then bundle key, then the three numbers as integers. The names go in
    // without XML escaping, so pass only plain ones. versions("consolia", "app", 1, 2, 10) lists
    // 1.2.10 under consolia/app.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>" + component + "</key><dict><key>" +
           key + "</key><dict><key>Major</key><integer>" + std::to_string(major) + "</integer><key>Minor</key><integer>" +
           std::to_string(minor) + "</integer><key>Build</key><integer>" + std::to_string(build) +
           "</integer></dict></dict></dict></plist>";
}

// Runs the real check against a local server and bundles in a temporary folder. A test sets an
// answer with serve(), does one complete check with run(), then looks at the panel, the log or the
// server's request counts.
class WebCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // The remind flag, the start counter and the custom path live in a shared preferences
        // store, so values left by one test would change the outcome of the next.
        clearAgentPreferences();
        check.setStartDelayForTesting(0);
        // The path must be the same text as in serve() and in the request counts, or answers and
        // counts would belong to another address.
        check.setVersionsListURLForTesting(server.url("/software_update/OrvaneSoftwareVersions.plist"));
        // Two installed bundles: a product at 1.2.3 and a non-product at 1.0.0.
        product = bundle("product", "1.2.3");
        helper = bundle("helper", "1.0.0");
        // The third entry points to a folder that is never created, so each check also has to get
        // past a component with no readable version.
        Dict dir;
        dir.set("consolia", Value(component(product, true)));
        dir.set("traymate", Value(component(helper, false)));
        dir.set("absent", Value(component(folder.path() + "/nothing", true)));
        check.setBundleInformationDirectoryForTesting(dir);
    }
    // Writes Info.plist directly in the bundle's folder. The folder is created first because a
    // file stream does not create directories, and the temporary stream closes at the end of its
    // statement, so the file is complete on return.
    std::string bundle(const std::string& name, const std::string& version) {
        const std::string path = folder.path() + "/" + name;
        fs::create_directories(path);
        std::ofstream(path + "/Info.plist") << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>"
                                            << version << "</string></dict></plist>";
        return path;
    }
    // The "app" key here has to match the key given to versions(): that pairing is what lets a
    // listed version be compared with the installed bundle.
    static Dict component(const std::string& path, bool product) {
        Dict paths;
        paths.set("app", Value(path));
        Dict c;
        c.set("BundlePaths", Value(paths));
        c.set("IsAProduct", Value(product));
        return c;
    }
    // Takes a full raw response, status line and headers included; LocalHttpServer::ok builds one
    // from a body. Calling it again sets the answer for the following run.
    void serve(const std::string& raw) { server.answer("/software_update/OrvaneSoftwareVersions.plist", raw); }
    void run() {
        // The download runs apart from the test, so events are pumped until it reports its end.
        // Looking at the panel earlier could see the state before the answer was handled.
        check.downloadThread();
        ASSERT_TRUE(zarn::kit::test::pumpUntil([&] { return !check.downloadThreadInProgress(); }));
    }

    zarn::e2e::TempRoot folder;
    LocalHttpServer server;
    // Declared after the server and the folder, so it is destroyed before them and they outlive
    // it.
    WebUpdateCheck check;
    std::string product, helper;
};

// Parts compare as numbers: as text, 1.2.10 would sort before 1.2.3. Major outranks minor and
// minor outranks build, so 1.3.0 is not below 1.2.10. Missing parts become zero and a fourth part
// is ignored.
TEST(WebVersionTest, VersionsCompareMajorMinorBuild) {
    EXPECT_TRUE(Version::parse("1.2.3") < Version::parse("1.2.10"));
    EXPECT_FALSE(Version::parse("1.3.0") < Version::parse("1.2.10"));
    EXPECT_FALSE(Version::parse("1.2.10") < Version::parse("1.2.10"));
    EXPECT_EQ(Version::parse("2"), (Version{2, 0, 0}));
    EXPECT_EQ(Version::parse("4.5.6.7"), (Version{4, 5, 6}));
    EXPECT_TRUE(Version::parse("").isZero());
}

// The list offers 1.2.10 and the installed bundle is 1.2.3, so the build number alone makes it
// newer.
TEST_F(WebCheck, ANewerListedVersionOfAProductNamesIt) {
    serve(LocalHttpServer::ok(versions("consolia", "app", 1, 2, 10)));
    run();
    ASSERT_TRUE(check.webUpdateCheckPanel().isVisible());
    EXPECT_EQ(check.webUpdateCheckMessage().stringValue(), "An update is available for consolia");
    EXPECT_TRUE(check.webUpdateCheckLink().isHidden());
    check.webUpdateCheckRemindButton().setState(1);
    check.buttonPressed(0);
    EXPECT_FALSE(check.webUpdateCheckPanel().isVisible());
    EXPECT_TRUE(PersistenceSettingController::sharedManager().objectForKey(WebUpdateCheck::kRemindKey).boolValue());
}

// Two separate reasons for silence: 1.2.2 is below the installed 1.2.3, while 9.0.0 is well above
// the helper's 1.0.0 but that component is not marked as a product.
TEST_F(WebCheck, AnOlderListedVersionOrANonProductShowsNoPanel) {
    serve(LocalHttpServer::ok(versions("consolia", "app", 1, 2, 2)));
    run();
    EXPECT_FALSE(check.webUpdateCheckPanel().isVisible());
    serve(LocalHttpServer::ok(versions("traymate", "app", 9, 0, 0)));
    run();
    EXPECT_FALSE(check.webUpdateCheckPanel().isVisible());
}

TEST_F(WebCheck, BadAnswersGiveNothingAndNoHang) {
    LogCapture log(true);
    // 9.9.9 is far above the installed 1.2.3, so if the answer without a length were accepted, the
    // panel would appear and the row would fail.
    const std::string list = versions("consolia", "app", 9, 9, 9);
    struct Row {
        const char* what;
        std::string raw;
    };
    const Row rows[] = {
        {"no length", LocalHttpServer::chunked(list)},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {"array root", LocalHttpServer::ok("<plist version=\"1.0\"><array><integer>1</integer></array></plist>")},
        {"not a list", LocalHttpServer::ok("<html>hello</html>")},
        {"wrong types", LocalHttpServer::ok("<plist version=\"1.0\"><dict><key>consolia</key><dict><key>app</key><dict>"
                                            "<key>Major</key><string>9</string><key>Minor</key><real>9.5</real>"
                                            "</dict></dict></dict></plist>")},
        {"component not a dictionary", LocalHttpServer::ok("<plist version=\"1.0\"><dict><key>consolia</key><string>x</string></dict></plist>")},
    };
    // One check object goes through all the rows, so each bad answer must also leave it able to
    // finish and start another download.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        serve(r.raw);
        run();
        EXPECT_FALSE(check.webUpdateCheckPanel().isVisible());
    }
    // A server that never answers: the request gives up at its time-out.
    server.hold("/software_update/OrvaneSoftwareVersions.plist");
    // Shortens the wait for the held request. run() succeeds only if the time-out also clears the
    // in-progress state.
    check.setTimeoutForTesting(0.5);
    run();
    EXPECT_FALSE(check.webUpdateCheckPanel().isVisible());
    // Shows that the time-out ended the request; a hidden panel alone would fit other failures as
    // well.
    EXPECT_TRUE(log.contains("timed out"));
}

// A server that sends the check round in a loop of redirects is left after a handful of them.
TEST_F(WebCheck, ARedirectLoopIsLeftAfterAHandful) {
    LogCapture log(true);
    // Builds a redirect to a path on this same server. The three answers below form a ring: list
    // to a, a to b, b back to the list.
    const auto redirect = [&](const std::string& to) {
        return "HTTP/1.1 301 Moved Permanently\r\nLocation: " + server.url(to) +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    };
    serve(redirect("/elsewhere/a"));
    server.answer("/elsewhere/a", redirect("/elsewhere/b"));
    server.answer("/elsewhere/b", redirect("/software_update/OrvaneSoftwareVersions.plist"));
    run();
    EXPECT_FALSE(check.webUpdateCheckPanel().isVisible());
    EXPECT_TRUE(log.contains("redirects"));
    const int requests = server.requestCount("/software_update/OrvaneSoftwareVersions.plist") +
                         server.requestCount("/elsewhere/a") + server.requestCount("/elsewhere/b");
    // The counts are summed because the ring visits the addresses in turn. At least two requests
    // prove that a redirect was followed; eleven leaves room for the first request and ten
    // redirects.
    EXPECT_GE(requests, 2);
    EXPECT_LE(requests, 11);
}

TEST_F(WebCheck, TheListsShapeIsCheckedAtEveryLevel) {
    const auto parsed = WebUpdateCheck::parseVersionList(
        "<plist version=\"1.0\"><dict><key>a</key><dict><key>k</key><dict><key>Major</key><integer>2</integer>"
        "<key>Minor</key><string>3</string></dict><key>bad</key><integer>1</integer></dict><key>b</key><true/></dict></plist>");
    ASSERT_TRUE(parsed);
    // Major is an integer and counts. Minor is a string and Build is absent, so both become zero
    // and the result is 2.0.0: a bad part does not discard the good ones.
    EXPECT_EQ(WebUpdateCheck::getVersionDataFromWebDictionary(*parsed, "a", "k"), (Version{2, 0, 0}));
    EXPECT_TRUE(WebUpdateCheck::getVersionDataFromWebDictionary(*parsed, "a", "bad").isZero());
    EXPECT_TRUE(WebUpdateCheck::getVersionDataFromWebDictionary(*parsed, "b", "k").isZero());
    // A top-level entry that is not a dictionary is dropped while parsing, whereas the wrongly
    // typed "bad" inside a component is caught at lookup.
    EXPECT_FALSE(parsed->contains("b"));
    EXPECT_FALSE(WebUpdateCheck::parseVersionList("<plist version=\"1.0\"><array/></plist>"));
    EXPECT_FALSE(WebUpdateCheck::parseVersionList("\xff\xfe"));
    // A missing bundle yields the zero version, not an error, which is the same result as a failed
    // lookup in the list.
    EXPECT_TRUE(WebUpdateCheck::getBundleversionFromPath(folder.path() + "/missing").isZero());
    EXPECT_EQ(WebUpdateCheck::getBundleversionFromPath(product), (Version{1, 2, 3}));
}

TEST_F(WebCheck, OnlyARemindedUserIsCheckedAndThenAtOneStartInSix) {
    serve(LocalHttpServer::ok(versions("consolia", "app", 1, 2, 10)));
    auto& prefs = PersistenceSettingController::sharedManager();
    // Without the remind flag a start neither asks the server nor touches the counter.
    EXPECT_FALSE(check.start({}));
    EXPECT_TRUE(prefs.objectForKey(WebUpdateCheck::kCountKey).isNilOrNull());  // untouched
    EXPECT_EQ(server.requestCount("/software_update/OrvaneSoftwareVersions.plist"), 0);

    (void)prefs.setObject(Value(true), WebUpdateCheck::kRemindKey);
    int checks = 0;
    // The counter wraps after six starts: the checks fall on starts 0 and 6, and start 11 brings
    // it back to zero. The request count is read straight after the loop without pumping, so
    // start() must have made its request before returning.
    for (int start = 0; start < 12; ++start) checks += check.start({}) ? 1 : 0;
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(server.requestCount("/software_update/OrvaneSoftwareVersions.plist"), 2);
    EXPECT_EQ(prefs.objectForKey(WebUpdateCheck::kCountKey).intValue(), 0);  // the next start checks again
}

TEST_F(WebCheck, TheCustomPathIsTakenWhenTheTestAddressIsNot) {
    // A fresh object is needed: the fixture's own check was given a test address in SetUp, and
    // that would be used instead of the custom path from the preferences.
    WebUpdateCheck custom;
    custom.setStartDelayForTesting(0);
    custom.setTimeoutForTesting(10);
    server.answer("/custom.plist", LocalHttpServer::ok(versions("consolia", "app", 1, 2, 10)));
    (void)PersistenceSettingController::sharedManager().setObject(Value(server.url("/custom.plist")),
                                                                 WebUpdateCheck::kCustomPathKey);
    // Called directly, not through the download thread, so the result is there on return and no
    // pumping is needed.
    EXPECT_TRUE(custom.getVersionInformationFromWebsite());
    EXPECT_EQ(server.requestCount("/custom.plist"), 1);
}

// ---- the one-channel unit ---------------------------------------------------------------------------

TEST(UnaroConversionTest, VolumesBecomeAttenuationsWithinRangeAndLevelsDecibels) {
    struct Row {
        Float32 volume;
        UInt32 attenuation;
    };
    // The sign is turned and the fraction dropped: -12.7 gives 12 and -0.5 gives 0. Gains above
    // zero stop at 0, and anything below -64 at 64. NaN and both infinities give full attenuation;
    // they have to be caught before the conversion, since turning them into an integer is
    // undefined in C++.
    for (const Row& r : {Row{-12.7f, 12}, Row{-0.5f, 0}, Row{3.0f, 0}, Row{-64.0f, 64}, Row{-100.0f, 64}, Row{NAN, 64},
                         Row{-INFINITY, 64}, Row{INFINITY, 64}})
        EXPECT_EQ(UnaroDelegate::attenuationForVolume(r.volume), r.attenuation) << r.volume;
    // Silence has no finite decibel value. Exact equality works here because equal infinities
    // compare equal, while a tolerance test would subtract them and get NaN.
    EXPECT_EQ(UnaroDelegate::levelInDB(0), -INFINITY);
    // 2147483648 is the full-scale reference, so it reads 0 dB. Half of it, 1073741824, gives 20 *
    // log10(0.5), about -6.0206 dB.
    EXPECT_FLOAT_EQ(UnaroDelegate::levelInDB(2147483648ull), 0.0f);
    EXPECT_NEAR(UnaroDelegate::levelInDB(1073741824ull), -6.0206f, 1e-3);
}

// Sets up a one-channel unit on fake hardware and a fake kernel. SetUp only describes the devices;
// each test calls build() itself, so it can still change the kernel's behaviour first.
class UnaroMetering : public AgentModelFixture {
protected:
    void SetUp() override {
        AgentModelFixture::SetUp();
        system({kUnit});
        device(kUnit, "AppleUSBAudioDevice:Unaro", "Unaro");
        // The unit's input and output services, and one of another unit that must not be used.
        services.kernel.servicesByDevice[AudioObjectID(kUnit)] = {1, 2};
        services.kernel.servicesByDevice[AudioObjectID(kSecond)] = {9};
        services.kernel.direction = {{1, 1}, {2, 0}, {9, 1}};
        // Keys are (input, channel). The input plays at half scale, output channel 0 at full
        // scale, and reads of output channel 1 fail, so every channel has a different expected
        // reading.
        services.kernel.levels[{true, 0}] = 1073741824ull;
        services.kernel.levels[{false, 0}] = 2147483648ull;
        services.kernel.failing[{false, 1}] = 1;
    }
    // The last meter block written in the scope.
    std::vector<uint8_t> lastBlock(UInt32 scope) const {
        // Each match overwrites the one before, leaving the latest block. The result is empty if
        // none was written, so callers check the size before reading values.
        std::vector<uint8_t> out;
        for (const auto& w : hw.writes)
            if (w.key.id == kUnit && w.key.selector == kBrevantPropertybREvantStreamMeterPeak && w.key.scope == scope)
                out = w.bytes;
        return out;
    }
    // Value i starts after the block's first four bytes, so value 1 is at byte 8. There is no
    // range check: the block must be known to hold that many values.
    static float value(const std::vector<uint8_t>& block, size_t i) {
        float v;
        std::memcpy(&v, block.data() + 4 + 4 * i, 4);
        return v;
    }
    zarn::kit::RecordingSleeper sleeper;
};

TEST_F(UnaroMetering, MetersArePushedEveryTenthOfASecondFromTheUnitsOwnServices) {
    build();
    auto unit = deviceModel(kUnit);
    ASSERT_NE(unit, nullptr);
    auto delegate = unit->unaroDelegate();
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(services.kernel.engineStarted, 1);
    EXPECT_TRUE(delegate->isMetering());
    ASSERT_NE(delegate->plugInInterface(), nullptr);
    // The fake numbers a connection 100 above its service: service 1 gives 101, service 2 gives
    // 102, and the other unit's service 9 would give 109.
    EXPECT_EQ(delegate->plugInInterface()->inputConnection(), 101u);
    EXPECT_EQ(delegate->plugInInterface()->outputConnection(), 102u);
    // Metering runs on a timer, so the test waits. Nine calls go beyond a single round over two
    // output channels and one input channel.
    ASSERT_TRUE(zarn::kit::test::pumpUntil([&] { return services.kernel.meterCalls() >= 9; }, std::chrono::seconds(30)));
    for (const auto& c : services.kernel.calls) EXPECT_NE(c.connection, 109u) << "another unit's service";
    const auto out = lastBlock(kOut), in = lastBlock(kIn);
    ASSERT_EQ(out.size(), size_t(bREvantStreamMeterUtilSizeForChannels(2)));
    ASSERT_EQ(in.size(), size_t(bREvantStreamMeterUtilSizeForChannels(1)));
    EXPECT_FLOAT_EQ(value(out, 0), 0.0f);
    EXPECT_EQ(value(out, 1), -INFINITY);  // a failed read shows the floor
    EXPECT_NEAR(value(in, 0), -6.0206f, 1e-3);

    // Another metering request while the engine runs only sends the output block again.
    const size_t outs = writes(kUnit, kBrevantPropertybREvantStreamMeterPeak);
    hw.notify(kUnit, kBrevantPropertyMonitorDevices, kOut, 0);
    zarn::kit::test::processEvents();
    EXPECT_EQ(services.kernel.engineStarted, 1);
    // Greater, not exactly one more, because the regular metering may also write blocks while
    // events are processed.
    EXPECT_GT(writes(kUnit, kBrevantPropertybREvantStreamMeterPeak), outs);

    // The output volume goes to the main-out attenuation.
    hw.put(kUnit, kAudioDevicePropertyVolumeDecibels, kOut, 0, Float32(-12.7f));
    // Changing the stored value does not announce it; the notification does, and processing events
    // lets the listener run.
    hw.notify(kUnit, kAudioDevicePropertyVolumeDecibels, kOut, 0);
    zarn::kit::test::processEvents();
    ASSERT_GE(writes(kUnit, kbREvantPropertyMainOutLevel), 1u);
    // The last write wins, as the attenuation may be written more than once. -12.7 dB must arrive
    // as 12.
    UInt32 attenuation = 0;
    for (const auto& w : hw.writes)
        if (w.key.selector == kbREvantPropertyMainOutLevel && w.bytes.size() == 4)
            std::memcpy(&attenuation, w.bytes.data(), 4);
    EXPECT_EQ(attenuation, 12u);
}

TEST_F(UnaroMetering, TheUnitLeavingUndoesEverythingAndEndsTheAgentWithStatusZero) {
    build();
    ASSERT_NE(deviceModel(kUnit), nullptr);
    const size_t listeners = hw.listenerCount();
    // An empty device list stands for unplugging, and the reset makes the model take it in and let
    // the unit go.
    system({});
    model->reset();
    EXPECT_EQ(deviceModel(kUnit), nullptr);
    // The agent's end is recorded by the fake services with its status, so the test process itself
    // goes on.
    EXPECT_EQ(services.endedWith, std::vector<int>{0});
    EXPECT_EQ(services.kernel.engineStopped, 1);
    EXPECT_EQ(services.kernel.procsDestroyed, 1);
    // Both connections are closed once each, input before output.
    EXPECT_EQ((std::vector<uint32_t>{101, 102}), services.kernel.closed);
    // Only a drop is required, since listeners that do not belong to the unit may stay.
    EXPECT_LT(hw.listenerCount(), listeners);
    // No metering after the end.
    const size_t calls = services.kernel.meterCalls();
    // The condition never holds, so this pumps for the full 300 ms, about three metering
    // intervals, in which a timer left running would show up as further calls.
    zarn::kit::test::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(services.kernel.meterCalls(), calls);
}

TEST_F(UnaroMetering, AnEngineThatDoesNotStartMetersNothing) {
    // Must come before build(), which is where the engine gets started.
    services.kernel.engineStarts = false;
    build();
    auto delegate = deviceModel(kUnit)->unaroDelegate();
    // The delegate still exists after a failed start; what is missing is the plug-in interface, so
    // code using it has to allow for null.
    ASSERT_NE(delegate, nullptr);
    EXPECT_FALSE(delegate->isMetering());
    EXPECT_EQ(delegate->plugInInterface(), nullptr);
    EXPECT_EQ(services.kernel.meterCalls(), 0u);
}

}  // namespace
}  // namespace traymate::testing
