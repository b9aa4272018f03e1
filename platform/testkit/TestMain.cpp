// The main of every Qt-backed kit and application test: a fresh private runtime folder and
// ZARN_ROOT, one QApplication on the offscreen platform (xcb under xvfb-run for windowed tests) at
// scale 1, the kit's fonts; refuses to run without TIFF support, the fonts or a pixel ratio of 1.
#include <QApplication>
#include <QEvent>
#include <QImageReader>
#include <QScreen>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/appkit/graphics/Font.h"
#include "platform/testkit/TestEnvironment.h"

namespace {

std::string makePrivateDir(const char* pattern) {
    std::string tmpl = pattern;
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    chmod(tmpl.c_str(), 0700);
    return tmpl;
}

// Deferred deletes of one test must not run inside the next.
class FlushDeferredDeletes : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { zarn::kit::test::flushDeferredDeletes(); }
};

bool fail(const char* why) {
    std::fprintf(stderr, "kit test set-up: %s\n", why);
    return false;
}

bool checkEnvironment() {
    if (!QImageReader::supportedImageFormats().contains("tiff"))
        return fail("no TIFF image support (package qt6-image-formats-plugins)");
    if (!zarn::kit::registerKitFonts()) return fail("DejaVu Sans fonts missing (package fonts-dejavu-core)");
    if (qApp->devicePixelRatio() != 1.0) return fail("device pixel ratio is not 1");
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || screen->devicePixelRatio() != 1.0) return fail("no screen with pixel ratio 1");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string runtime = makePrivateDir("/tmp/zarn-rt.XXXXXX");
    const std::string root = makePrivateDir("/tmp/zarn-root.XXXXXX");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("ZARN_ROOT", root.c_str(), 1);
    const char* windowed = std::getenv("ZARN_TEST_WINDOWED");
    if (!windowed || std::string(windowed) != "1") setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    setenv("QT_SCALE_FACTOR", "1", 1);
    unsetenv("QT_SCREEN_SCALE_FACTORS");
    unsetenv("QT_FONT_DPI");

    testing::InitGoogleTest(&argc, argv);
    int rc = 1;
    {
        QApplication app(argc, argv);
        if (checkEnvironment()) {
            zarn::kit::test::installTestEnvironment();
            testing::UnitTest::GetInstance()->listeners().Append(new FlushDeferredDeletes);
            rc = RUN_ALL_TESTS();
            zarn::kit::test::flushDeferredDeletes();
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(runtime, ec);
    std::filesystem::remove_all(root, ec);
    return rc;
}
