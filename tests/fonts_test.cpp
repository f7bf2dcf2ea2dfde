// Finding and loading the fonts: the search order (through the real program,
// copied beside fixture folders), the size bounds of a font file, damaged and
// truncated files, paths too long for their buffers, and the weight axis.
// Fixtures are copies of the repository's own font files under the twelve
// names, made in a temporary folder.
#include "fonts/fonts.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>
#include FT_MULTIPLE_MASTERS_H
#include "base/letters.h"
#include "fonts/raster.h"
#include "test_support.h"

namespace fs = std::filesystem;

static const char FIXTURE_FONTS[] = MIROVEL_FONTS_DIR;
// A real font with Latin letters and no Hebrew ones (Debian's fonts-dejavu-core).
static const char LATIN_ONLY_FONT[] = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// The variable modern face and a plain (non-variable) one.
static const std::string& heebo_bytes() {
    static const std::string bytes = read_file(std::string(FIXTURE_FONTS) + "/Heebo.ttf");
    return bytes;
}
static const std::string& plain_bytes() {
    static const std::string bytes = read_file(std::string(FIXTURE_FONTS) + "/BaRPaleo.ttf");
    return bytes;
}

// Writes the twelve files into `dir` (made if needed): `heebo` as Heebo.ttf,
// `plain` under the eleven other names.
static void write_font_set(const std::string& dir, const std::string& plain,
                           const std::string& heebo) {
    fs::create_directories(dir);
    for (int i = 0; i < HAND_COUNT; i++) {
        write_file(dir + "/" + hand_table[i].file, i == 11 ? heebo : plain);
    }
}

static std::string missing_message(const std::string& dir, const char* file) {
    return "The font file " + dir + "/" + file + " is missing or damaged.";
}

static const char NOT_FOUND[] =
    "The letter fonts were not found. They belong in the \"fonts\" folder beside the program "
    "(or in the installed Mirovel folder). Please reinstall Mirovel.";

class Fonts : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_FALSE(heebo_bytes().empty()) << "no Heebo.ttf in " << FIXTURE_FONTS;
        ASSERT_FALSE(plain_bytes().empty()) << "no BaRPaleo.ttf in " << FIXTURE_FONTS;
        ASSERT_EQ(0, SDL_Init(0)) << SDL_GetError();
        dir = make_temp_dir("fonts");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        SDL_Quit();
    }
    std::string dir;
};

TEST_F(Fonts, CompleteFolderGivesAllThirteenFaces) {
    write_font_set(dir, plain_bytes(), heebo_bytes());
    char message[64] = "untouched";
    FontSet* fonts = fonts_load(dir.c_str(), message, sizeof message);
    ASSERT_NE(nullptr, fonts) << message;
    EXPECT_STREQ("untouched", message);
    for (int i = 0; i < FACE_COUNT; i++) {
        EXPECT_NE(nullptr, fonts->faces[i]) << i;
        EXPECT_NE(nullptr, fonts->file_data[i]) << i;
        EXPECT_NE(0u, FT_Get_Char_Index(fonts->faces[i], 0x05D0)) << "alef in face " << i;
    }
    // Face 12 is its own face over its own copy of Heebo.ttf.
    EXPECT_NE(fonts->faces[11], fonts->faces[12]);
    EXPECT_NE(fonts->file_data[11], fonts->file_data[12]);
    EXPECT_NE(nullptr, fonts->stroker);
    fonts_free(fonts);
}

// A non-variable font under the name Heebo.ttf is fine: the weights 500 and
// 600 simply have no axis to go to.
TEST_F(Fonts, NonVariableHeeboLoads) {
    write_font_set(dir, plain_bytes(), plain_bytes());
    char message[1024] = "";
    FontSet* fonts = fonts_load(dir.c_str(), message, sizeof message);
    ASSERT_NE(nullptr, fonts) << message;
    EXPECT_FALSE(FT_HAS_MULTIPLE_MASTERS(fonts->faces[11]));
    EXPECT_FALSE(FT_HAS_MULTIPLE_MASTERS(fonts->faces[12]));
    fonts_free(fonts);
}

// Every way a file can be unusable gives the one message with its full path,
// and nothing of the half-built set is kept (LeakSanitizer checks that).
// Regression: a cut file or a font without the letters used to load, and its
// hand then drew nothing (a cut pictograph font left varrow's top band empty).
TEST_F(Fonts, UnusableFileIsReportedWithItsPath) {
    ASSERT_FALSE(read_file(LATIN_ONLY_FONT).empty()) << "no " << LATIN_ONLY_FONT;
    const std::string& real = plain_bytes();
    std::string noise(4096, 0);
    for (size_t i = 0; i < noise.size(); i++) noise[i] = (char)((i * 2654435761u) >> 13);
    struct Case {
        const char* what;
        const char* file;
        void (*damage)(const std::string& path, const std::string& real, const std::string& noise);
    };
    const Case cases[] = {
        {"missing", "Hebrew-Paleo-Mesha.ttf",
         [](const std::string& p, const std::string&, const std::string&) { unlink(p.c_str()); }},
        {"empty", "Proto-Canaanite.ttf",
         [](const std::string& p, const std::string&, const std::string&) { write_file(p, ""); }},
        {"64 MiB", "BaRPaleo.ttf",
         [](const std::string& p, const std::string&, const std::string&) {
             ASSERT_EQ(0, truncate(p.c_str(), 64 << 20));
         }},
        {"first 12 bytes", "Heebo.ttf",
         [](const std::string& p, const std::string& r, const std::string&) {
             write_file(p, r.substr(0, 12));
         }},
        {"random bytes", "Hebrew-Square-Habakkuk.ttf",
         [](const std::string& p, const std::string&, const std::string& n) { write_file(p, n); }},
        {"a folder", "Hebrew-Samaritan.ttf",
         [](const std::string& p, const std::string&, const std::string&) {
             unlink(p.c_str());
             mkdir(p.c_str(), 0755);
         }},
        {"a dangling link", "Hebrew-Paleo-Siloam.ttf",
         [](const std::string& p, const std::string&, const std::string&) {
             unlink(p.c_str());
             ASSERT_EQ(0, symlink("no-such-font.ttf", p.c_str()));
         }},
        // Faces FreeType opens, whose letters are not there to draw.
        {"the first half of the pictographs", "Proto-Canaanite.ttf",
         [](const std::string& p, const std::string&, const std::string&) {
             std::string bytes = read_file(std::string(FIXTURE_FONTS) + "/Proto-Canaanite.ttf");
             write_file(p, bytes.substr(0, bytes.size() / 2));
         }},
        {"a Latin-only font", "Hebrew-Paleo-Lachish.ttf",
         [](const std::string& p, const std::string&, const std::string&) {
             write_file(p, read_file(LATIN_ONLY_FONT));
         }},
    };
    for (const Case& c : cases) {
        std::string case_dir = dir + "/" + c.what;
        write_font_set(case_dir, real, real);
        c.damage(case_dir + "/" + c.file, real, noise);
        char message[1024] = "";
        FontSet* fonts = fonts_load(case_dir.c_str(), message, sizeof message);
        EXPECT_EQ(nullptr, fonts) << c.what;
        if (fonts) fonts_free(fonts);
        EXPECT_EQ(missing_message(case_dir, c.file), message) << c.what;
    }
}

// The message is cut to the caller's buffer, never written past it.
TEST_F(Fonts, MessageIsCutToItsBuffer) {
    char message[24];
    memset(message, 'x', sizeof message);
    EXPECT_EQ(nullptr, fonts_load(dir.c_str(), message, 20));
    EXPECT_EQ(19u, strlen(message));
    EXPECT_EQ('x', message[20]);
}

// Every prefix of the variable Heebo.ttf either fails with the message or
// loads, and faces that load from a cut file (their weight axis read and set
// from it too) still rasterise without touching memory they do not own (run
// under AddressSanitizer).
TEST_F(Fonts, EveryTruncationFailsCleanlyOrLoads) {
    const std::string& real = heebo_bytes();
    write_font_set(dir, plain_bytes(), plain_bytes());
    std::vector<size_t> cuts;
    for (size_t n = 1; n <= 64; n++) cuts.push_back(n);
    for (size_t k = 1; k < 128; k++) cuts.push_back(real.size() * k / 128);
    cuts.push_back(real.size() - 1);
    const std::string path = dir + "/Heebo.ttf";
    int loaded = 0;
    for (size_t n : cuts) {
        write_file(path, real.substr(0, n));
        char message[1024] = "";
        FontSet* fonts = fonts_load(dir.c_str(), message, sizeof message);
        if (!fonts) {
            EXPECT_EQ(missing_message(dir, "Heebo.ttf"), message) << n << " bytes";
            continue;
        }
        std::vector<float> map(48 * 48, 0.0f);
        uint32_t letters[LETTER_COUNT];
        for (int i = 0; i < LETTER_COUNT; i++) letters[i] = (uint32_t)letter_codepoints[i];
        Affine at = {1, 0, 0, 1, 24, 24};
        for (int face : {11, (int)FACE_MODERN_BOLD}) {
            text_render_coverage(fonts, face, letters, LETTER_COUNT, 20.0f, &at, 0.0f, map.data(),
                                 48, 48);
            text_render_coverage(fonts, face, letters, LETTER_COUNT, 20.0f, &at, 1.5f, map.data(),
                                 48, 48);
        }
        loaded++;
        fonts_free(fonts);
    }
    // FreeType reads most tables lazily, so many cut files open as faces.
    EXPECT_GT(loaded, 0) << "no cut file loaded: the rasterising half tried nothing";
}

TEST_F(Fonts, ReadWholeFileAcceptsOneByteUpTo64MiBLessOne) {
    struct Case {
        const char* what;
        long long size;  // -1: no such file; -2: a folder
        bool accepted;
    };
    const Case cases[] = {
        {"no such file", -1, false},
        {"a folder", -2, false},
        {"empty", 0, false},
        {"one byte", 1, true},
        {"2^26 - 1 bytes", (1 << 26) - 1, true},
        {"2^26 bytes", 1 << 26, false},
    };
    for (const Case& c : cases) {
        std::string path = dir + "/file";
        fs::remove_all(path);
        if (c.size == -2) mkdir(path.c_str(), 0755);
        if (c.size >= 0) {
            write_file(path, "");
            ASSERT_EQ(0, truncate(path.c_str(), c.size));
        }
        size_t size = 12345;
        uint8_t* bytes = read_whole_file(path.c_str(), &size);
        EXPECT_EQ(c.accepted, bytes != nullptr) << c.what;
        EXPECT_EQ(c.accepted ? (size_t)c.size : 12345u, size) << c.what;
        free(bytes);
    }
}

// A path is formed in a 4096-byte buffer. Cutting a longer one to fit would
// open whatever file the cut name happens to name: here a valid font called
// "<dir>/Hebrew-Square-Habakkuk.t" stands ready to be picked up by mistake.
TEST_F(Fonts, CutPathNeverOpensAnotherFile) {
    write_font_set(dir, plain_bytes(), plain_bytes());
    // "/." segments keep the folder the same while the text grows to 4070
    // bytes: "<long>/Hebrew-Square-Isaiah.ttf" (24 bytes of name) still fits
    // in 4095, "<long>/Hebrew-Square-Habakkuk.ttf" (26) does not.
    std::string longdir = dir;
    while (longdir.size() + 2 <= 4070) longdir += "/.";
    if (longdir.size() < 4070) longdir += "/";
    ASSERT_EQ(4070u, longdir.size());
    write_file(dir + "/Hebrew-Square-Habakkuk.t", plain_bytes());
    ASSERT_EQ(1, fonts_dir_usable(longdir.c_str()));

    std::vector<char> message(8192);
    FontSet* fonts = fonts_load(longdir.c_str(), message.data(), message.size());
    EXPECT_EQ(nullptr, fonts);
    if (fonts) fonts_free(fonts);
    EXPECT_EQ(missing_message(longdir, "Hebrew-Square-Habakkuk.ttf"), message.data());

    // The same for the folder test with hand 0's name (19 bytes): a cut
    // "<folder>/Proto-Canaanite.tt" must not count.
    std::string usable_dir = dir;
    while (usable_dir.size() + 2 <= 4076) usable_dir += "/.";
    if (usable_dir.size() < 4076) usable_dir += "/";
    ASSERT_EQ(4076u, usable_dir.size());
    write_file(dir + "/Proto-Canaanite.tt", plain_bytes());
    EXPECT_EQ(0, fonts_dir_usable(usable_dir.c_str()));
}

// Patches the 'wght' axis range in the fvar table of a font file in memory;
// the default moves into the new range, or FreeType would refuse the axis.
static std::string with_weight_range(std::string font, float minimum, float maximum) {
    auto u16 = [&](size_t at) { return (unsigned)(uint8_t)font[at] << 8 | (uint8_t)font[at + 1]; };
    auto put32 = [&](size_t at, int32_t v) {
        for (int i = 0; i < 4; i++) font[at + i] = (char)((uint32_t)v >> (24 - 8 * i));
    };
    auto u32 = [&](size_t at) { return (uint32_t)u16(at) << 16 | u16(at + 2); };
    unsigned tables = u16(4);
    for (unsigned i = 0; i < tables; i++) {
        size_t record = 12 + 16 * (size_t)i;
        if (font.compare(record, 4, "fvar") != 0) continue;
        size_t fvar = u32(record + 8);
        size_t axes = fvar + u16(fvar + 4);
        unsigned count = u16(fvar + 8), size = u16(fvar + 10);
        for (unsigned a = 0; a < count; a++) {
            size_t axis = axes + (size_t)a * size;
            if (font.compare(axis, 4, "wght") != 0) continue;
            int32_t low = (int32_t)(minimum * 65536), high = (int32_t)(maximum * 65536);
            int32_t def = (int32_t)u32(axis + 8);
            put32(axis + 4, low);
            put32(axis + 8, def < low ? low : def > high ? high : def);
            put32(axis + 12, high);
        }
    }
    return font;
}

static double weight_of(FontSet* fonts, int face) {
    FT_Fixed coords[16];
    FT_Error error = FT_Get_Var_Design_Coordinates(fonts->faces[face], 1, coords);
    return error ? -1.0 : coords[0] / 65536.0;
}

// Face 11 asks for 500, face 12 for 600; an axis that cannot reach them
// holds each at its nearest end.
TEST_F(Fonts, WeightIsClampedToTheAxisRange) {
    struct Case {
        float minimum, maximum;
        double face11, face12;
    };
    const Case cases[] = {
        {100, 900, 500, 600},
        {100, 550, 500, 550},
        {520, 900, 520, 600},
        {560, 580, 560, 580},
    };
    for (const Case& c : cases) {
        std::string case_dir =
            dir + "/" + std::to_string((int)c.minimum) + "-" + std::to_string((int)c.maximum);
        write_font_set(case_dir, plain_bytes(),
                       with_weight_range(heebo_bytes(), c.minimum, c.maximum));
        char message[1024] = "";
        FontSet* fonts = fonts_load(case_dir.c_str(), message, sizeof message);
        ASSERT_NE(nullptr, fonts) << message;
        ASSERT_TRUE(FT_HAS_MULTIPLE_MASTERS(fonts->faces[11]));
        EXPECT_EQ(c.face11, weight_of(fonts, 11)) << c.minimum << ".." << c.maximum;
        EXPECT_EQ(c.face12, weight_of(fonts, 12)) << c.minimum << ".." << c.maximum;
        fonts_free(fonts);
    }
}

// The search, seen from outside: a copy of the real program sits in
// <root>/bin with fixture folders around it, and MIROVEL_FONTS points where
// each case says. Only the first usable folder is loaded; a failed load ends
// the search.
TEST_F(Fonts, SearchOrderOfTheProgram) {
    const std::string bin = dir + "/root/bin";
    fs::create_directories(bin);
    const std::string program = bin + "/Mirovel-Quendra";
    fs::copy_file(bin_path("Mirovel-Quendra"), program);
    fs::permissions(program, fs::perms::owner_all);
    const std::string beside = bin + "/fonts";
    const std::string shared = bin + "/../share/mirovel/fonts";
    const std::string only_first = dir + "/only-first";
    const std::string empty = dir + "/empty";
    const std::string complete = dir + "/complete";
    write_font_set(complete, plain_bytes(), heebo_bytes());
    fs::create_directories(only_first);
    write_file(only_first + "/Proto-Canaanite.ttf", plain_bytes());
    fs::create_directories(empty);
    std::string too_long = complete;
    while (too_long.size() < 4100) too_long += "/.";
    // A complete folder but for one entry: the first file a dangling link
    // (unreadable, though root reads anything), or a FIFO named like a font,
    // which a plain open would wait on for ever.
    const std::string dangling_first = dir + "/dangling-first";
    write_font_set(dangling_first, plain_bytes(), heebo_bytes());
    unlink((dangling_first + "/Proto-Canaanite.ttf").c_str());
    ASSERT_EQ(0, symlink("gone.ttf", (dangling_first + "/Proto-Canaanite.ttf").c_str()));
    const std::string fifo_first = dir + "/fifo-first", fifo_heebo = dir + "/fifo-heebo";
    write_font_set(fifo_first, plain_bytes(), heebo_bytes());
    write_font_set(fifo_heebo, plain_bytes(), heebo_bytes());
    unlink((fifo_first + "/Proto-Canaanite.ttf").c_str());
    unlink((fifo_heebo + "/Heebo.ttf").c_str());
    ASSERT_EQ(0, mkfifo((fifo_first + "/Proto-Canaanite.ttf").c_str(), 0644));
    ASSERT_EQ(0, mkfifo((fifo_heebo + "/Heebo.ttf").c_str(), 0644));

    enum Folder { NONE, COMPLETE, ONLY_FIRST };
    struct Case {
        const char* what;
        const char* env;  // nullptr: MIROVEL_FONTS unset
        Folder beside, shared;
        std::string expected;  // "" : the fonts load
    };
    const Case cases[] = {
        {"env without the first file is passed over", "empty", COMPLETE, ONLY_FIRST, ""},
        {"env with the first file ends the search", "only-first", COMPLETE, COMPLETE,
         missing_message(only_first, "Phoenician-Ahiram.ttf")},
        {"env too long for a path is passed over", "too-long", COMPLETE, NONE, ""},
        // Regression: the named folder was passed over in silence, or start-up hung.
        {"env with a damaged first file ends the search", "dangling-first", COMPLETE, COMPLETE,
         missing_message(dangling_first, "Proto-Canaanite.ttf")},
        {"a FIFO as the first file", "fifo-first", COMPLETE, COMPLETE,
         missing_message(fifo_first, "Proto-Canaanite.ttf")},
        {"a FIFO as Heebo.ttf", "fifo-heebo", COMPLETE, COMPLETE,
         missing_message(fifo_heebo, "Heebo.ttf")},
        {"beside the program before share", nullptr, ONLY_FIRST, COMPLETE,
         missing_message(beside, "Phoenician-Ahiram.ttf")},
        {"share when nothing is beside", nullptr, NONE, ONLY_FIRST,
         missing_message(shared, "Phoenician-Ahiram.ttf")},
        {"complete share", nullptr, NONE, COMPLETE, ""},
        {"nowhere", "empty", NONE, NONE, NOT_FOUND},
    };
    for (const Case& c : cases) {
        fs::remove_all(beside);
        fs::remove_all(dir + "/root/share");
        if (c.beside == COMPLETE) write_font_set(beside, plain_bytes(), heebo_bytes());
        if (c.beside == ONLY_FIRST) fs::create_directories(beside);
        if (c.beside == ONLY_FIRST) write_file(beside + "/Proto-Canaanite.ttf", plain_bytes());
        if (c.shared == COMPLETE) write_font_set(shared, plain_bytes(), heebo_bytes());
        if (c.shared == ONLY_FIRST) fs::create_directories(shared);
        if (c.shared == ONLY_FIRST) write_file(shared + "/Proto-Canaanite.ttf", plain_bytes());

        unsetenv("MIROVEL_FONTS");
        std::vector<std::string> env;
        if (c.env) {
            std::string value = strcmp(c.env, "too-long") == 0 ? too_long : dir + "/" + c.env;
            env.push_back("MIROVEL_FONTS=" + value);
        }
        const std::string picture = dir + "/out.bmp";
        unlink(picture.c_str());
        ProgramResult r = run_program(
            {program, "--saver", "--snapshot", picture, "--size", "8x8", "--seed", "1"}, env, 20);
        if (c.expected.empty()) {
            EXPECT_EQ(0, r.exit_code) << c.what << ": " << r.err;
            EXPECT_TRUE(fs::exists(picture)) << c.what;
        } else {
            EXPECT_EQ(1, r.exit_code) << c.what;
            EXPECT_EQ("Mirovel: " + c.expected + "\n", r.err) << c.what;
        }
    }
}
