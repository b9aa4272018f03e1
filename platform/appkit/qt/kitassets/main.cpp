// kitassets --out <dir>: draws every image of the catalogue into <dir> and lists them in
// "assets-manifest.txt"; kitassets --icons <dir>: draws the applications' icons into the icon
// theme's folders under <dir> and lists them in "icons-manifest.txt". Runs at build time,
// headless, in a runtime folder of its own.
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/appkit/graphics/Font.h"
#include "platform/appkit/graphics/ImageCanvas.h"
#include "platform/appkit/qt/kitassets/Catalogue.h"

namespace fs = std::filesystem;
using namespace zarn::kit;

namespace {

int usage() {
    std::fprintf(stderr, "usage: kitassets --out <folder> | --icons <folder>\n");
    return 2;
}

// Atomic: a build interrupted mid-write never leaves a half manifest that looks complete.
bool writeManifest(const fs::path& dir, const std::vector<assets::Asset>& all, const std::string& name) {
    const fs::path tmp = dir / ("." + name + ".tmp");
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (const auto& a : all) out << a.fileName() << '\n';
        out.flush();
        if (!out) return false;
    }
    std::error_code ec;
    fs::rename(tmp, dir / name, ec);
    return !ec;
}

// Images of earlier builds that the catalogue no longer has would otherwise be copied on.
void removeStale(const fs::path& dir, const std::set<std::string>& keep) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string ext = e.path().extension().string();
        if ((ext == ".png" || ext == ".tiff" || ext == ".tif") && !keep.count(e.path().filename().string()))
            fs::remove(e.path(), ec);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::string(argv[1]) != "--out" && std::string(argv[1]) != "--icons")) return usage();
    const bool icons = std::string(argv[1]) == "--icons";
    const std::string manifest = icons ? "icons-manifest.txt" : "assets-manifest.txt";
    const fs::path out = argv[2];
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "kitassets: cannot make %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }

    char runtime[] = "/tmp/zarn-kitassets.XXXXXX";
    if (!::mkdtemp(runtime)) {
        std::perror("kitassets: mkdtemp");
        return 1;
    }
    ::chmod(runtime, 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime, 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    int rc = 0;
    {
        QGuiApplication app(argc, argv);
        if (!registerKitFonts()) {
            std::fprintf(stderr, "kitassets: DejaVu Sans fonts missing (package fonts-dejavu-core)\n");
            rc = 1;
        }
        const auto all = icons ? assets::applicationIcons() : assets::catalogue();
        std::set<std::string> names;
        for (const auto& a : all) {
            if (rc != 0) break;
            if (!names.insert(a.fileName()).second) {
                std::fprintf(stderr, "kitassets: %s is in the catalogue twice\n", a.fileName().c_str());
                rc = 1;
                break;
            }
            ImageCanvas canvas(a.width, a.height);
            canvas.draw(a.draw, a.antialias);
            const std::string path = (out / a.fileName()).string();
            fs::create_directories(fs::path(path).parent_path(), ec);
            const bool ok = a.tiff ? canvas.image().writeTiff(path) : canvas.image().writePng(path);
            if (!ok) {
                std::fprintf(stderr, "kitassets: cannot write %s\n", path.c_str());
                rc = 1;
            }
        }
        if (rc == 0) {
            if (!icons) removeStale(out, names);
            if (!writeManifest(out, all, manifest)) {
                std::fprintf(stderr, "kitassets: cannot write the manifest in %s\n", out.c_str());
                rc = 1;
            }
        }
    }
    fs::remove_all(runtime, ec);
    return rc;
}
