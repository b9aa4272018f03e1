// The meter artwork is loaded once and lent out; LED slots keep their positions when an image of
// the series is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "App/controls/OVImageCache.h"
#include "platform/foundation/Bundle.h"
#include "platform/testkit/PixelProbe.h"

namespace {

namespace fs = std::filesystem;
using zarn::kit::Bundle;
using zarn::kit::Image;
using zarn::kit::test::rgb;

// The middle row of LED `led` (pitch 4, three lit rows from row 4i + 1), read from the top.
zarn::kit::Rgba8 ledPixel(const Image& meter, int led) { return meter.pixelAt(6, meter.pixelHeight() - 1 - (4 * led + 2)); }

// Either thread may be the first to ask for the cache, and both must get the same object. Each
// writes its own element of seen, so the two writes do not collide, and the join must come before
// the comparison so that seen[1] has been written.
TEST(OVImageCache, OneSharedInstanceLendsTheSameImages) {
    OVImageCache* seen[2] = {};
    std::thread other([&] { seen[1] = &OVImageCache::sharedImageCache(); });
    seen[0] = &OVImageCache::sharedImageCache();
    other.join();
    EXPECT_EQ(seen[0], seen[1]);
    OVImageCache& cache = OVImageCache::sharedImageCache();
    EXPECT_TRUE(cache.getMeterLEDWithIndex(7).isSameImage(cache.meterLEDOn()[7]));
    EXPECT_TRUE(cache.getMeterLEDWithIndex(7).isSameImage(OVImageCache::sharedImageCache().getMeterLEDWithIndex(7)));
}

TEST(OVImageCache, LoadsEveryImageWithItsGeometry) {
    const OVImageCache& c = OVImageCache::sharedImageCache();
    struct Want {
        const char* name;
        const Image& image;
        int w, h;
    } wants[] = {
        {"enabledMeter", c.enabledMeter(), 12, 136},         {"disabledMeter", c.disabledMeter(), 12, 136},
        {"greenLEDOn", c.greenLEDOn(), 10, 3},               {"yellowLEDOn", c.yellowLEDOn(), 10, 3},
        {"orangeLEDOn", c.orangeLEDOn(), 10, 3},             {"overLEDOn", c.overLEDOn(), 10, 6},
        {"smallEnabledMeter", c.smallEnabledMeter(), 8, 104}, {"smallDisabledMeter", c.smallDisabledMeter(), 8, 104},
        {"smallGreenLEDOn", c.smallGreenLEDOn(), 6, 2},      {"smallYellowLEDOn", c.smallYellowLEDOn(), 6, 2},
        {"smallOrangeLEDOn", c.smallOrangeLEDOn(), 6, 2},    {"smallOverLEDOn", c.smallOverLEDOn(), 6, 6},
    };
    for (const Want& w : wants) {
        // A null image ends the test here, before its size is asked for.
        ASSERT_FALSE(w.image.isNull()) << w.name;
        EXPECT_EQ(w.image.pixelWidth(), w.w) << w.name;
        EXPECT_EQ(w.image.pixelHeight(), w.h) << w.name;
    }
    // An entry is a picture of the whole meter, not of a single LED, so it is as tall as the meter
    // background of its series: 136 or 104 pixels.
    for (unsigned long i = 0; i < OVImageCache::kLEDCount; ++i) {
        EXPECT_EQ(c.getMeterLEDWithIndex(i).pixelHeight(), 136) << i;
        EXPECT_EQ(c.getSmallMeterLEDWithIndex(i).pixelHeight(), 104) << i;
    }
}

// Rows are counted from the top, so in the 136-pixel image LED 31 is read at 136 - 1 - 126 = row 9
// and LED 0 at row 133. Entry 0 must show green at row 133 but not at row 129, where LED 1 sits.
TEST(OVImageCache, EntryIHasTheLowestIPlusOneLEDsLit) {
    const OVImageCache& c = OVImageCache::sharedImageCache();
    const Image top = c.getMeterLEDWithIndex(31);
    EXPECT_EQ(ledPixel(top, 31), rgb(255, 136, 20));  // 32 lit: the orange top LED too
    EXPECT_EQ(ledPixel(top, 0), rgb(46, 224, 64));
    const Image first = c.getMeterLEDWithIndex(0);
    EXPECT_EQ(ledPixel(first, 0), rgb(46, 224, 64));
    EXPECT_NE(ledPixel(first, 1), rgb(46, 224, 64));
    // Index 31 is the last entry; one past it gives a null image in both series.
    EXPECT_TRUE(c.getMeterLEDWithIndex(32).isNull());
    EXPECT_TRUE(c.getSmallMeterLEDWithIndex(32).isNull());
    EXPECT_FALSE(c.getSmallMeterLEDWithIndex(31).isNull());
}

// Owns a scratch folder for one test. The destructor deletes it with its contents, also when a
// failed ASSERT leaves the test early.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/ovimagecacheXXXXXX";
        m_path = mkdtemp(tmpl);
    }
    ~TempFolder() { fs::remove_all(m_path); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

TEST(OVImageCache, AMissingImageLeavesItsSlotEmptyWithoutShiftingTheOthers) {
    TempFolder folder;
    const std::string from = Bundle::main().resourcePath();
    // Copies each .tiff except two: the big meter with five LEDs lit, which belongs in slot 4, and
    // the big over LED.
    for (const auto& entry : fs::directory_iterator(from))
        if (entry.path().extension() == ".tiff" && entry.path().filename() != "Meter_5_LEDs_On.tiff" &&
            entry.path().filename() != "Meter_Over_On.tiff")
            fs::copy_file(entry.path(), fs::path(folder.path()) / entry.path().filename());
    const Bundle bundle(folder.path());
    // A cache built directly from a bundle is separate from the shared one, so the gaps stay
    // within this test.
    const OVImageCache cache(bundle);
    EXPECT_TRUE(cache.getMeterLEDWithIndex(4).isNull());
    EXPECT_TRUE(cache.overLEDOn().isNull());
    // Had the series closed up over the gap, slot 5 would hold the image of seven lit LEDs and LED
    // 6 would be green.
    const Image six = cache.getMeterLEDWithIndex(5);
    ASSERT_FALSE(six.isNull());
    EXPECT_EQ(ledPixel(six, 5), rgb(46, 224, 64));  // still the image of six lit LEDs
    EXPECT_NE(ledPixel(six, 6), rgb(46, 224, 64));
    EXPECT_FALSE(cache.getSmallMeterLEDWithIndex(4).isNull());
}

// Building a cache on a folder that does not exist must not throw; its images simply come out
// null.
TEST(OVImageCache, NoBundleFolderLoadsNothing) {
    const Bundle bundle("/nonexistent/zarn-bundle");
    const OVImageCache cache(bundle);
    EXPECT_TRUE(cache.enabledMeter().isNull());
    for (unsigned long i = 0; i < OVImageCache::kLEDCount; ++i) EXPECT_TRUE(cache.getMeterLEDWithIndex(i).isNull());
}

}  // namespace
