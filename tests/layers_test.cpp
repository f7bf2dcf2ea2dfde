// The house's layers: each folder of src/ includes only folders above it in
// LAYERS, so no two folders need each other and nothing low reaches up into
// the program's top (a drawing function that takes the whole Scene, a
// runner that reads the command line's Options). The check reads every
// `#include "folder/..."` line of src/ and names each file and include that
// breaks the order, and each folder the order does not know.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

// Lowest first: a folder may include its own files and those of folders
// before it.
static const char* const LAYERS[] = {
    "base",     // error text, colours, data places, letters, generator
    "style",    // the style catalogue
    "fonts",    // font set, rasteriser, blur
    "sim",      // the world: rain, verses
    "draw",     // glyph cache, background, letter list, CPU compositor
    "scene",    // Scene = World + GlyphCache + Background
    "present",  // the ways of showing a frame
    "run",      // the loops
    "app",      // command line, boxes, main
    // programs of their own beside the saver, on the folders above
    "userlist",  // mirovel-xscreensaver: the user's XScreenSaver list (it needs only base today)
};

static int layer_rank(const std::string& folder) {
    for (size_t i = 0; i < sizeof LAYERS / sizeof LAYERS[0]; i++) {
        if (folder == LAYERS[i]) return (int)i;
    }
    return -1;
}

// The folder part of `#include "folder/file"` on `line`, or "" for any other line.
static std::string included_folder(const std::string& line, std::string* target) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, 8, "#include") != 0) return "";
    const size_t open = line.find('"', at + 8);
    if (open == std::string::npos) return "";
    const size_t close = line.find('"', open + 1);
    if (close == std::string::npos) return "";
    *target = line.substr(open + 1, close - open - 1);
    const size_t slash = target->find('/');
    return slash == std::string::npos ? "" : target->substr(0, slash);
}

// Every break of the order under `src`, one line each, sorted.
static std::vector<std::string> layer_faults(const std::string& src) {
    std::vector<std::string> faults;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        const std::string relative = fs::relative(entry.path(), src).generic_string();
        const size_t slash = relative.find('/');
        const std::string folder = slash == std::string::npos ? "" : relative.substr(0, slash);
        const int rank = layer_rank(folder);
        if (rank < 0) {
            faults.push_back("src/" + relative + ": folder \"" + folder +
                             "\" is not in the layers");
            continue;
        }
        std::ifstream file(entry.path());
        std::string line, target;
        for (int number = 1; std::getline(file, line); number++) {
            const std::string to = included_folder(line, &target);
            if (to.empty() || to == folder) continue;
            const int to_rank = layer_rank(to);
            const std::string where =
                "src/" + relative + ":" + std::to_string(number) + ": #include \"" + target + "\"";
            if (to_rank < 0) {
                faults.push_back(where + " names a folder that is not in the layers");
            } else if (to_rank > rank) {
                faults.push_back(where + " reaches up from " + folder + " to " + to);
            }
        }
    }
    std::sort(faults.begin(), faults.end());
    return faults;
}

static std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// MIROVEL_LAYERS_SRC checks another tree (an older commit, say).
TEST(Layers, NoFolderIncludesOneAboveIt) {
    const char* other = getenv("MIROVEL_LAYERS_SRC");
    const std::string src = other && other[0] ? other : std::string(MIROVEL_SOURCE_DIR) + "/src";
    ASSERT_TRUE(path_exists(src + "/base")) << src;
    EXPECT_EQ(joined(layer_faults(src)), "");
}

// The shapes the check exists for: a drawing module that takes the Scene,
// a runner that includes the command line's options, a folder nobody placed.
// A same-folder include, a system header and a downward include pass.
TEST(Layers, UpwardIncludesAndUnknownFoldersAreNamed) {
    TempDir tree("layers");
    const struct {
        const char* path;
        const char* text;
    } files[] = {
        {"draw/frame.cpp",
         "#include \"draw/frame.h\"\n#include <SDL.h>\n  #include \"scene/scene.h\"\n"},
        {"draw/frame.h", "#include \"sim/world.h\"\n"},
        {"run/screen.h",
         "// #include \"app/options.h\" in a comment is no include\n#include \"app/options.h\"\n"},
        {"gadgets/widget.h", "#include \"base/color.h\"\n"},
        {"base/color.h", "#include \"extras/thing.h\"\n"},
        {"sim/world.h", "#include \"base/rng.h\"\n"},
    };
    for (const auto& f : files) {
        fs::create_directories(fs::path(tree / f.path).parent_path());
        write_file(tree / f.path, f.text);
    }
    EXPECT_EQ(
        joined(layer_faults(tree.path)),
        "src/base/color.h:1: #include \"extras/thing.h\" names a folder that is not in the layers\n"
        "src/draw/frame.cpp:3: #include \"scene/scene.h\" reaches up from draw to scene\n"
        "src/gadgets/widget.h: folder \"gadgets\" is not in the layers\n"
        "src/run/screen.h:2: #include \"app/options.h\" reaches up from run to app\n");
}
