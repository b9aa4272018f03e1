// README.md's layout table against the layout CMake builds (written at configure time by
// cmake/ZarnLayout.cmake): every folder has a row, every library sits in the row of the folder that
// defines it, and every folder's row names the folders it uses, each above it in the table, so the
// table shows the layers and their one-way dependencies and cannot fall behind the build. What the
// code includes keeps to the same layers as what it links.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Row {
    std::string folder;
    size_t index = 0;
    std::set<std::string> libraries;
    std::set<std::string> uses;
};

struct Built {
    std::vector<std::string> folders;
    std::map<std::string, std::string> libraryFolder;             // library -> folder defining it
    std::map<std::string, std::map<std::string, std::string>> uses;  // folder -> used folder -> an example link
    bool complete = false;  // every optional part configured: what the table lists must all be built
};

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string folderName(std::string name) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

// The `quoted` names of one table cell.
std::vector<std::string> codeSpans(const std::string& cell) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t open = cell.find('`', at);
        if (open == std::string::npos) break;
        const size_t close = cell.find('`', open + 1);
        if (close == std::string::npos) break;
        out.push_back(cell.substr(open + 1, close - open - 1));
        at = close + 1;
    }
    return out;
}

std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    std::string cell;
    bool inCode = false;
    for (size_t i = 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '`') inCode = !inCode;
        if (c == '|' && !inCode) {
            out.push_back(cell);
            cell.clear();
        } else {
            cell += c;
        }
    }
    return out;
}

// The rows of the table under "## Layout" (folder | libraries | uses | what).
std::vector<Row> readTable(const std::string& readme, std::string* problem) {
    std::vector<Row> rows;
    std::istringstream in(readme);
    std::string line;
    bool inSection = false, inTable = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            if (inSection) break;
            inSection = line == "## Layout";
            continue;
        }
        if (!inSection) continue;
        if (line.rfind("|", 0) != 0) {
            if (inTable) break;
            continue;
        }
        const std::vector<std::string> c = cells(line);
        if (!inTable) {
            inTable = true;  // the header
            if (c.size() < 4 || c[0].find("folder") == std::string::npos || c[1].find("librar") == std::string::npos ||
                c[2].find("uses") == std::string::npos)
                *problem = "the layout table's header is not \"folder | libraries | uses | what\": " + line;
            continue;
        }
        if (line.rfind("|---", 0) == 0) continue;
        if (c.size() < 4) {
            *problem = "a layout row without its four cells: " + line;
            continue;
        }
        const std::vector<std::string> folder = codeSpans(c[0]);
        if (folder.size() != 1) {
            *problem = "a layout row must name exactly one folder: " + line;
            continue;
        }
        Row row;
        row.folder = folderName(folder[0]);
        row.index = rows.size();
        for (const std::string& l : codeSpans(c[1])) row.libraries.insert(l);
        for (const std::string& u : codeSpans(c[2])) row.uses.insert(folderName(u));
        rows.push_back(row);
    }
    if (rows.empty() && problem->empty()) *problem = "README.md has no layout table under \"## Layout\"";
    return rows;
}

// The headers a source file includes by quoted path ("folder/File.h").
std::vector<std::string> quotedIncludes(const std::filesystem::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("#include \"", 0) != 0) continue;
        const size_t close = line.find('"', 10);
        if (close != std::string::npos) out.push_back(line.substr(10, close - 10));
    }
    return out;
}

bool isSource(const std::filesystem::path& file) {
    const std::string ext = file.extension().string();
    return ext == ".h" || ext == ".cpp" || ext == ".mm";
}

// The files directly in one folder and what they include of each other, X.h and X.cpp (or .mm)
// counted as one file X: each of its includes of another ("folder/Y.h", or "Y.h" beside it) is
// an edge X -> Y, kept with the first include that makes it.
struct IncludeGraph {
    size_t files = 0;
    std::map<std::string, std::map<std::string, std::string>> edges;  // X -> Y -> "X.cpp includes ..."
};

IncludeGraph readIncludeGraph(const std::filesystem::path& source, const std::string& folder) {
    namespace fs = std::filesystem;
    IncludeGraph g;
    const fs::path dir = source / folder;
    if (!fs::is_directory(dir)) return g;
    for (const auto& f : fs::directory_iterator(dir)) {
        if (!f.is_regular_file() || !isSource(f.path())) continue;
        ++g.files;
        const std::string from = f.path().stem().string();
        g.edges[from];
        for (const std::string& included : quotedIncludes(f.path())) {
            std::string name = included;
            if (name.rfind(folder + "/", 0) == 0) name = name.substr(folder.size() + 1);
            if (name.find('/') != std::string::npos || !fs::exists(dir / name)) continue;
            const std::string to = fs::path(name).stem().string();
            if (to != from)
                g.edges[from].emplace(to, f.path().filename().string() + " includes \"" + included + "\"");
        }
    }
    return g;
}

// Each circle of the graph, named by one round through it: "A -> B -> A (A.cpp includes "B.h";
// B.h includes "A.h")", and the other files caught in the same knot.
std::vector<std::string> includeCircles(const IncludeGraph& g) {
    // Strongly connected parts (Tarjan); each part of more than one file holds a circle.
    std::map<std::string, int> index, low;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::vector<std::set<std::string>> knots;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        onStack.insert(v);
        auto it = g.edges.find(v);
        if (it != g.edges.end())
            for (const auto& [w, why] : it->second) {
                if (!index.count(w)) {
                    visit(w);
                    low[v] = std::min(low[v], low[w]);
                } else if (onStack.count(w)) {
                    low[v] = std::min(low[v], index[w]);
                }
            }
        if (low[v] != index[v]) return;
        std::set<std::string> part;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            onStack.erase(w);
            part.insert(w);
        } while (w != v);
        if (part.size() > 1) knots.push_back(part);
    };
    for (const auto& [v, out] : g.edges)
        if (!index.count(v)) visit(v);

    std::vector<std::string> out;
    for (const std::set<std::string>& part : knots) {
        // The shortest round from the part's first file back to it, inside the part.
        const std::string start = *part.begin();
        std::map<std::string, std::string> cameFrom;
        std::vector<std::string> queue{start};
        for (size_t i = 0; i < queue.size() && !cameFrom.count(start); ++i) {
            for (const auto& [w, why] : g.edges.at(queue[i])) {
                if (!part.count(w) || cameFrom.count(w)) continue;
                cameFrom[w] = queue[i];
                queue.push_back(w);
            }
        }
        std::vector<std::string> round{start};
        for (std::string at = cameFrom.at(start); at != start; at = cameFrom.at(at)) round.push_back(at);
        round.push_back(start);
        std::reverse(round.begin() + 1, round.end() - 1);
        std::string names, whys;
        for (size_t i = 0; i + 1 < round.size(); ++i) {
            names += round[i] + " -> ";
            whys += (i ? "; " : "") + g.edges.at(round[i]).at(round[i + 1]);
        }
        std::string text = names + start + " (" + whys + ")";
        std::string others;
        for (const std::string& f : part)
            if (std::find(round.begin(), round.end(), f) == round.end()) others += (others.empty() ? "" : ", ") + f;
        if (!others.empty()) text += "; in the same knot: " + others;
        out.push_back(text);
    }
    return out;
}

Built readBuilt(const std::string& path) {
    Built b;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, a, b2, t, u;
        words >> kind >> a >> b2 >> t >> u;
        if (kind == "folder") b.folders.push_back(a);
        if (kind == "library") b.libraryFolder[b2] = a;
        if (kind == "uses") b.uses[a].emplace(b2, t + " links " + u);
        if (kind == "complete") b.complete = a == "1";
    }
    return b;
}

class LayoutTable : public ::testing::Test {
protected:
    void SetUp() override {
        const char* source = std::getenv("ZARN_SOURCE_DIR");
        const char* build = std::getenv("ZARN_BUILD_DIR");
        ASSERT_TRUE(source && build) << "ZARN_SOURCE_DIR and ZARN_BUILD_DIR are set by CTest";
        m_Source = source;
        const std::string layout = std::string(build) + "/layout.txt";
        ASSERT_TRUE(std::filesystem::exists(layout)) << layout << " is written when CMake configures";
        m_Built = readBuilt(layout);
        ASSERT_FALSE(m_Built.folders.empty());
        std::string problem;
        m_Rows = readTable(readFile(m_Source + "/README.md"), &problem);
        ASSERT_TRUE(problem.empty()) << problem;
        for (const Row& r : m_Rows) {
            EXPECT_TRUE(m_ByFolder.emplace(r.folder, &r).second) << "README's layout table lists `" << r.folder << "/` twice";
        }
    }
    const Row* row(const std::string& folder) const {
        auto it = m_ByFolder.find(folder);
        return it == m_ByFolder.end() ? nullptr : it->second;
    }
    // The folders a row reaches through its uses (itself among them); a use listed below the row
    // is reported elsewhere and not followed.
    const std::set<std::string>& reached(const Row& r) {
        auto [it, fresh] = m_Reach.try_emplace(r.folder);
        if (!fresh) return it->second;
        std::set<std::string> all{r.folder};
        for (const std::string& u : r.uses)
            if (const Row* ur = row(u); ur && ur->index < r.index) {
                const auto& sub = reached(*ur);
                all.insert(sub.begin(), sub.end());
            }
        return m_Reach[r.folder] = std::move(all);
    }

    std::string m_Source;
    Built m_Built;
    std::vector<Row> m_Rows;
    std::map<std::string, const Row*> m_ByFolder;
    std::map<std::string, std::set<std::string>> m_Reach;
};

TEST_F(LayoutTable, EveryFolderCMakeBuildsHasItsRowAndEveryRowAFolder) {
    for (const std::string& f : m_Built.folders)
        EXPECT_NE(row(f), nullptr) << "README's layout table has no row for `" << f << "/`, which CMake builds";
    const std::set<std::string> built(m_Built.folders.begin(), m_Built.folders.end());
    for (const Row& r : m_Rows) {
        EXPECT_TRUE(std::filesystem::is_directory(m_Source + "/" + r.folder))
            << "README's layout table lists `" << r.folder << "/`, which does not exist";
        if (m_Built.complete) {
            EXPECT_TRUE(built.count(r.folder))
                << "README's layout table lists `" << r.folder << "/`, which CMake does not build";
        }
    }
}

TEST_F(LayoutTable, EveryLibraryIsInTheRowOfItsFolder) {
    for (const auto& [library, folder] : m_Built.libraryFolder) {
        const Row* r = row(folder);
        if (!r) continue;  // reported above
        EXPECT_TRUE(r->libraries.count(library))
            << "README's layout row of `" << folder << "/` does not list `" << library << "`, which that folder defines";
    }
    for (const Row& r : m_Rows) {
        for (const std::string& library : r.libraries) {
            auto it = m_Built.libraryFolder.find(library);
            if (it != m_Built.libraryFolder.end()) {
                EXPECT_EQ(it->second, r.folder) << "`" << library << "` is listed in the row of `" << r.folder
                                                << "/` but defined in `" << it->second << "/`";
            } else if (m_Built.complete) {
                ADD_FAILURE() << "README's layout row of `" << r.folder << "/` lists `" << library
                              << "`, which CMake does not build";
            }
        }
    }
}

// Dependencies point one way: a folder uses only folders listed above it, and its row names each
// folder its libraries and programs link to (and, in a build of every part, no other).
TEST_F(LayoutTable, EveryRowNamesTheFoldersItUsesAllAboveIt) {
    for (const Row& r : m_Rows) {
        for (const std::string& used : r.uses) {
            const Row* u = row(used);
            if (!u) {
                ADD_FAILURE() << "the row of `" << r.folder << "/` uses `" << used << "/`, which has no row";
                continue;
            }
            EXPECT_LT(u->index, r.index) << "`" << r.folder << "/` uses `" << used
                                         << "/`, which the table lists below it: dependencies point up the table";
        }
    }
    for (const auto& [folder, used] : m_Built.uses) {
        const Row* r = row(folder);
        if (!r) continue;
        for (const auto& [target, example] : used)
            EXPECT_TRUE(r->uses.count(target)) << "README's layout row of `" << folder << "/` does not name `" << target
                                               << "/` among the folders it uses (" << example << ")";
    }
    if (!m_Built.complete) return;
    for (const Row& r : m_Rows) {
        auto it = m_Built.uses.find(r.folder);
        for (const std::string& used : r.uses)
            EXPECT_TRUE(it != m_Built.uses.end() && it->second.count(used))
                << "README's layout row of `" << r.folder << "/` names `" << used << "/`, which it does not link to";
    }
}

// The daemon, the link and the client side of the audio layer run where no window does: nothing
// they reach is the applications'. What the daemon and the panel share sits below both.
TEST_F(LayoutTable, TheDaemonAndTheLinkReachNothingOfTheApplications) {
    auto serves = [](const std::string& f) {
        return f == "daemon" || f.rfind("daemon/", 0) == 0 || f.rfind("Software/", 0) == 0 || f == "framework" ||
               f == "driverplugin";
    };
    auto application = [](const std::string& f) {
        return f.rfind("App/", 0) == 0 || f == "agent" || f == "surface" || f.rfind("tools/", 0) == 0;
    };
    size_t checked = 0;
    for (const Row& r : m_Rows) {
        if (!serves(r.folder)) continue;
        ++checked;
        for (const std::string& f : reached(r))
            EXPECT_FALSE(application(f)) << "`" << r.folder << "/` reaches `" << f
                                         << "/`, a folder of the applications: what both use belongs below both";
    }
    EXPECT_GT(checked, 0u) << "README's layout table has no row of the daemon or the link";
}

// A header a folder's code includes (tests and fuzz targets aside) is its own, or of a folder it
// uses, directly or through the folders those use; a folder without libraries (platform/base/ in
// platform/, the drawing program in platform/appkit/) counts as the folder above it. An include that crosses the layers otherwise would
// hide a dependency the table and the links do not show.
TEST_F(LayoutTable, EveryIncludeIsOfAFolderItsRowReaches) {
    // The row a path belongs to: the longest row folder it starts with.
    auto rowOf = [&](const std::string& path) -> const Row* {
        const Row* best = nullptr;
        for (const Row& r : m_Rows)
            if (path.rfind(r.folder + "/", 0) == 0 && (!best || r.folder.size() > best->folder.size())) best = &r;
        return best;
    };
    // Such a folder's code, and what it includes, are the folder above's.
    auto up = [&](const Row* r) { return r->libraries.empty() ? rowOf(r->folder) : nullptr; };
    auto allowed = [&](const Row& from, const Row* to) {
        for (const Row* f = &from; f; f = up(f))
            for (const Row* t = to; t; t = up(t))
                if (reached(*f).count(t->folder)) return true;
        return false;
    };
    namespace fs = std::filesystem;
    size_t files = 0;
    for (const Row& r : m_Rows) {
        if (r.folder == "tests") continue;  // the tests' own support
        const fs::path top = fs::path(m_Source) / r.folder;
        if (!fs::is_directory(top)) continue;
        for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
            const std::string rel = fs::relative(it->path(), m_Source).generic_string();
            if (it->is_directory()) {
                const std::string name = it->path().filename().string();
                // Tests and fuzz targets use the test kits; another row's folder is checked as its own.
                if (name == "tests" || name == "fuzz" || name == "build" || name.front() == '.' || rowOf(rel + "/") != &r)
                    it.disable_recursion_pending();
                continue;
            }
            if (!isSource(it->path())) continue;
            ++files;
            for (const std::string& included : quotedIncludes(it->path())) {
                const Row* to = rowOf(included);
                if (!to) continue;  // beside the file, or generated
                EXPECT_TRUE(allowed(r, to)) << rel << " includes \"" << included << "\" of `" << to->folder
                                            << "/`, which the row of `" << r.folder << "/` does not reach";
            }
        }
    }
    EXPECT_GT(files, 0u) << "no source found under " << m_Source;
}

// A folder named shared/ holds what its sibling folders have in common (App/Controllers/shared/:
// the bases of the tabs, rows and strips): its code includes none of them, or each would stand on
// the other.
TEST_F(LayoutTable, ASharedFolderIncludesNoneOfItsSiblings) {
    namespace fs = std::filesystem;
    size_t folders = 0;
    for (auto it = fs::recursive_directory_iterator(m_Source); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_directory()) continue;
        const std::string name = it->path().filename().string();
        if (name == "build" || name == "tests" || name == "fuzz" || name.front() == '.') {
            it.disable_recursion_pending();
            continue;
        }
        if (name != "shared") continue;
        ++folders;
        const std::string shared = fs::relative(it->path(), m_Source).generic_string() + "/";
        const std::string parent = fs::relative(it->path().parent_path(), m_Source).generic_string() + "/";
        for (const auto& f : fs::recursive_directory_iterator(it->path())) {
            if (!f.is_regular_file() || !isSource(f.path())) continue;
            for (const std::string& included : quotedIncludes(f.path()))
                EXPECT_FALSE(included.rfind(parent, 0) == 0 && included.rfind(shared, 0) != 0)
                    << fs::relative(f.path(), m_Source).generic_string() << " includes \"" << included << "\" of a folder beside `"
                    << shared << "`, which holds what that folder has in common with the others";
        }
    }
    EXPECT_GT(folders, 0u) << "no shared/ folder found under " << m_Source;
}


// The daemon's files (and its USB layer's) stand on one another one way: none includes, through others, a file that
// includes it (a header and its source counted as one file). A circle ties them into one knot
// that can be understood, built and tested only whole.
TEST_F(LayoutTable, TheDaemonsFilesIncludeOneAnotherInNoCircle) {
    for (const std::string folder : {"daemon", "daemon/usb"}) {
        const IncludeGraph g = readIncludeGraph(m_Source, folder);
        ASSERT_GT(g.files, 0u) << "no source found in " << m_Source << "/" << folder;
        for (const std::string& circle : includeCircles(g)) ADD_FAILURE() << folder << "/ includes in a circle: " << circle;
    }
}

// The circle finder on small folders of its own: a header and its source are one file, a chain
// is no circle, and a circle is named by one round through it with the includes that make it.
TEST(IncludeCircles, AreFoundAndNamed) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        std::vector<std::string> circles;
    } cases[] = {
        {"HeaderAndSourceAreOne",
         {{"A.h", ""}, {"A.cpp", "#include \"d/A.h\"\n"}, {"B.h", "#include \"d/A.h\"\n"}},
         {}},
        {"Chain",
         {{"A.h", "#include \"d/B.h\"\n"}, {"B.h", "#include \"C.h\"\n"}, {"C.h", ""},
          {"C.cpp", "#include \"d/C.h\"\n#include \"other/A.h\"\n"}},
         {}},
        {"TwoThroughTheirSources",
         {{"A.h", ""}, {"A.cpp", "#include \"d/B.h\"\n"}, {"B.h", ""}, {"B.cpp", "#include \"d/A.h\"\n"}},
         {"A -> B -> A (A.cpp includes \"d/B.h\"; B.cpp includes \"d/A.h\")"}},
        {"ThreeBesideAnother",
         {{"A.h", "#include \"d/B.h\"\n"}, {"B.h", "#include \"C.h\"\n"}, {"C.h", ""},
          {"C.cpp", "#include \"d/A.h\"\n"},
          {"D.h", "#include \"d/A.h\"\n"}},
         {"A -> B -> C -> A (A.h includes \"d/B.h\"; B.h includes \"C.h\"; C.cpp includes \"d/A.h\")"}},
        {"OneKnotOfTwoRounds",
         {{"A.h", "#include \"d/B.h\"\n#include \"d/C.h\"\n"}, {"B.h", "#include \"d/A.h\"\n"},
          {"C.h", "#include \"d/A.h\"\n"}},
         {"A -> B -> A (A.h includes \"d/B.h\"; B.h includes \"d/A.h\"); in the same knot: C"}},
    };
    const fs::path top = fs::temp_directory_path() / ("zarn-circles-" + std::to_string(getpid()));
    for (const Case& c : cases) {
        fs::remove_all(top);
        fs::create_directories(top / "d");
        for (const auto& [file, text] : c.files) std::ofstream(top / "d" / file) << text;
        const IncludeGraph g = readIncludeGraph(top, "d");
        EXPECT_EQ(g.files, c.files.size()) << c.name;
        EXPECT_EQ(includeCircles(g), c.circles) << c.name;
    }
    fs::remove_all(top);
}

}  // namespace
