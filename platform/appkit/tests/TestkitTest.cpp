// The testkit's environment and probes, and font look-ups.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/appkit/graphics/Font.h"
#include "platform/appkit/graphics/ImageCanvas.h"
#include "platform/appkit/tests/MarkerImage.h"
#include "platform/testkit/PixelProbe.h"

namespace zarn::kit {
namespace {

using test::PixelProbe;
using test::rgb;

TEST(TestEnvironment, RuntimeFolderIsFreshAndPrivateAndRootIsSet) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    struct stat st{};
    ASSERT_EQ(stat(runtime, &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions: full
    // access for the owner, none for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
    const char* root = std::getenv("ZARN_ROOT");
    ASSERT_NE(root, nullptr);
    EXPECT_NE(std::string(root), std::string(runtime));
    EXPECT_EQ(std::string(std::getenv("QT_QPA_PLATFORM")), "offscreen");
}

TEST(PixelProbe, ReadsYUpAndFlippedCoordinates) {
    const Image img = test::markerImage();
    EXPECT_EQ(img.pixelAt(0, 2), rgb(255, 0, 0));  // pixel rows count from the top

    // Without the flipped argument y counts from the bottom, so y = 0.5 reads the row that pixelAt
    // calls 2 in this three-row image.
    const PixelProbe up(img);
    EXPECT_TRUE(up.near(0.5, 0.5, rgb(255, 0, 0), 0));
    EXPECT_TRUE(up.near(3.5, 2.5, rgb(0, 0, 255), 0));
    // Half-open: y = 1 belongs to the second row from the bottom, x = 1 to the second column.
    EXPECT_EQ(up.at(0.5, 1.0).a, 0);
    EXPECT_EQ(up.at(1.0, 0.5).a, 0);
    EXPECT_EQ(up.at(0.5, 0.0), rgb(255, 0, 0));

    // Flipped, y counts from the top: the same red pixel is now at 3 - 0.5 = 2.5.
    const PixelProbe down(img, true);
    EXPECT_TRUE(down.near(0.5, 2.5, rgb(255, 0, 0), 0));
    EXPECT_TRUE(down.near(3.5, 0.5, rgb(0, 0, 255), 0));

    // The point is the coordinate of the image's origin corner, so (10.5, 20.5) reads the pixel at
    // (0.5, 0.5).
    const PixelProbe shifted(img, false, Point{10, 20});
    EXPECT_TRUE(shifted.near(10.5, 20.5, rgb(255, 0, 0), 0));
}

TEST(PixelProbe, ToleranceIsPerChannelAndFailuresSayWhere) {
    const PixelProbe up(test::markerImage());
    // Red and green are each off by 2; a tolerance on the summed difference, 4, would reject this.
    EXPECT_TRUE(up.near(0.5, 0.5, rgb(253, 2, 0), 2));
    // Red is off by 3, one more than allowed.
    const auto r = up.near(0.5, 0.5, rgb(252, 0, 0), 2);
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find("(0.5, 0.5)"), std::string::npos);
    EXPECT_EQ(up.at(-1, 0.5), (Rgba8{}));  // outside the image
}

TEST(Fonts, ExactLookUpsOnlyAndTheSystemFonts) {
    const Font sys = Font::systemFont(12);
    EXPECT_EQ(sys.familyName(), "DejaVu Sans");
    EXPECT_EQ(Font::boldSystemFont(12).fontName(), "DejaVu Sans Bold");
    // Names match whatever their case, and a full name with its style selects that face.
    EXPECT_EQ(Font::withName("dejavu sans bold", 9), Font::boldSystemFont(9));
    EXPECT_EQ(Font::withName("DejaVu Sans", 11), Font::systemFont(11));
    // A known family with an unknown style, or only the start of a name, must give no font rather
    // than a substitute.
    for (const char* missing : {"Arial", "Lucida Grande Bold", "Helvetica Bold", "DejaVu", "DejaVu Sans Heavy", ""})
        EXPECT_FALSE(Font::withName(missing, 12).has_value()) << missing;
    EXPECT_GT(sys.ascent(), 0);
    EXPECT_GT(sys.descent(), 0);
    // Not an equality: a font may add leading between its lines.
    EXPECT_GE(sys.lineHeight(), sys.ascent() + sys.descent());
    EXPECT_EQ(Font::smallSystemFontSize(), 11);
}

}  // namespace
}  // namespace zarn::kit
