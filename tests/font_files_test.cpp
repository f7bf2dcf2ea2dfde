// The twelve font files in data/fonts, opened with FreeType straight from the
// source tree: every hand draws every letter the rain asks for, each hand
// sits in the middle of its cell the way the glyph rasteriser centres it, the
// modern face really varies with its weight axis, and the program's own
// loader accepts the folder.
#include <ft2build.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include "base/letters.h"
#include "fonts/fonts.h"

namespace {

const FT_ULong WGHT = FT_MAKE_TAG('w', 'g', 'h', 't');

struct Library {
    FT_Library ft = nullptr;
    Library() { EXPECT_EQ(FT_Init_FreeType(&ft), 0); }
    ~Library() {
        if (ft) FT_Done_FreeType(ft);
    }
};

struct Face {
    FT_Face face = nullptr;
    Face(FT_Library ft, const std::string& file) {
        std::string path = std::string(MIROVEL_FONTS_DIR) + "/" + file;
        EXPECT_EQ(FT_New_Face(ft, path.c_str(), 0, &face), 0) << path;
    }
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

// The unscaled outline of a code point, or an empty list when the font has no
// glyph for it or the glyph has no contours.
std::vector<FT_Vector> outline_points(FT_Face face, FT_ULong codepoint, FT_UInt* glyph = nullptr) {
    FT_UInt g = FT_Get_Char_Index(face, codepoint);
    if (glyph) *glyph = g;
    if (g == 0 || FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return {};
    const FT_Outline& o = face->glyph->outline;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || o.n_contours <= 0) return {};
    return std::vector<FT_Vector>(o.points, o.points + o.n_points);
}

void set_weight(FT_Library ft, FT_Face face, double weight) {
    FT_MM_Var* mm = nullptr;
    ASSERT_EQ(FT_Get_MM_Var(face, &mm), 0);
    std::vector<FT_Fixed> coords(mm->num_axis);
    for (FT_UInt a = 0; a < mm->num_axis; a++)
        coords[a] = mm->axis[a].tag == WGHT ? (FT_Fixed)(weight * 65536) : mm->axis[a].def;
    EXPECT_EQ(FT_Set_Var_Design_Coordinates(face, (FT_UInt)coords.size(), coords.data()), 0);
    FT_Done_MM_Var(ft, mm);
}

bool same_points(const std::vector<FT_Vector>& a, const std::vector<FT_Vector>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
    return true;
}

bool is_final_form(int letter) {
    return letter >= BASE_LETTER_COUNT;
}

}  // namespace

// Faces 0..11 are looked up with the 27 code points of the letter alphabet;
// a missing letter would draw the .notdef box in the rain.
TEST(FontFiles, EveryHandIsTrueTypeAndDrawsAll27Letters) {
    Library lib;
    for (int hand = 0; hand < HAND_COUNT; hand++) {
        SCOPED_TRACE(hand_table[hand].file);
        Face f(lib.ft, hand_table[hand].file);
        ASSERT_NE(f.face, nullptr);
        EXPECT_STREQ(FT_Get_Font_Format(f.face), "TrueType");
        std::set<FT_UInt> base_glyphs;
        for (int letter = 0; letter < LETTER_COUNT; letter++) {
            FT_UInt g = 0;
            std::vector<FT_Vector> points =
                outline_points(f.face, (FT_ULong)letter_codepoints[letter], &g);
            EXPECT_NE(g, 0u) << "U+" << std::hex << letter_codepoints[letter];
            EXPECT_FALSE(points.empty())
                << "empty outline for U+" << std::hex << letter_codepoints[letter];
            if (!is_final_form(letter)) base_glyphs.insert(g);
        }
        // 22 letters, 22 different shapes: a build that sent several letters
        // to one source glyph would still pass the checks above.
        EXPECT_EQ(base_glyphs.size(), 22u);
    }
}

// Hands whose script has final forms must not fall back to the base letter.
TEST(FontFiles, HandsWithFinalFormsDrawThemApart) {
    Library lib;
    for (int hand = 0; hand < HAND_COUNT; hand++) {
        if (hand_table[hand].no_final_forms) continue;
        SCOPED_TRACE(hand_table[hand].file);
        Face f(lib.ft, hand_table[hand].file);
        ASSERT_NE(f.face, nullptr);
        for (int letter = 0; letter < BASE_LETTER_COUNT; letter++) {
            int final_letter = letter_final_form(letter);
            if (final_letter < 0) continue;
            EXPECT_NE(FT_Get_Char_Index(f.face, (FT_ULong)letter_codepoints[letter]),
                      FT_Get_Char_Index(f.face, (FT_ULong)letter_codepoints[final_letter]))
                << "letter " << letter;
        }
    }
}

// The rasteriser puts a letter's advance middle on the cell's centre column
// and the middle of the face's ascender and descender on its centre row; the
// cell is 1.05 em wide and 1.12 em tall. Every redrawn hand shares the modern
// face's ascender and descender and is centred in its advance, so its letters
// land in the middle of the cell and stay inside it.
TEST(FontFiles, RedrawnHandsSitInTheMiddleOfTheirCell) {
    Library lib;
    Face modern(lib.ft, "Heebo.ttf");
    ASSERT_NE(modern.face, nullptr);
    double modern_em = modern.face->units_per_EM;
    for (int hand = 0; hand < HAND_COUNT - 1; hand++) {
        SCOPED_TRACE(hand_table[hand].file);
        Face f(lib.ft, hand_table[hand].file);
        ASSERT_NE(f.face, nullptr);
        double em = f.face->units_per_EM;
        EXPECT_DOUBLE_EQ(f.face->ascender / em, modern.face->ascender / modern_em);
        EXPECT_DOUBLE_EQ(f.face->descender / em, modern.face->descender / modern_em);
        double middle = (f.face->ascender + f.face->descender) / 2.0 / em;
        std::vector<double> centres;
        for (int letter = 0; letter < LETTER_COUNT; letter++) {
            std::vector<FT_Vector> p = outline_points(f.face, (FT_ULong)letter_codepoints[letter]);
            ASSERT_FALSE(p.empty());
            FT_BBox box;
            FT_Outline_Get_CBox(&f.face->glyph->outline, &box);
            double advance = f.face->glyph->advance.x / em;
            double x0 = box.xMin / em, x1 = box.xMax / em, y0 = box.yMin / em, y1 = box.yMax / em;
            EXPECT_NEAR((x0 + x1) / 2, advance / 2, 0.01)
                << "letter " << letter << " not centred in its advance";
            EXPECT_LE(x1 - x0, 1.0) << "letter " << letter << " wider than its cell";
            EXPECT_LE(y1 - middle, 0.56) << "letter " << letter << " leaves its cell at the top";
            EXPECT_LE(middle - y0, 0.56) << "letter " << letter << " leaves its cell at the bottom";
            if (!is_final_form(letter)) centres.push_back((y0 + y1) / 2);
        }
        // The hand as a whole is not pushed up or down in its cells: the
        // median letter's middle is within 0.08 em (1.6 px at the rain's
        // 20 px) of the centre row. The modern letters' middle is 0.025 em
        // below it; the crowns of the scribal hands lift theirs by 0.04 em.
        std::sort(centres.begin(), centres.end());
        double median = (centres[10] + centres[11]) / 2;
        EXPECT_NEAR(median, middle, 0.08);
    }
}

TEST(FontFiles, ModernFaceHasTheLabelLettersAndAWeightAxisOver500To600) {
    Library lib;
    Face f(lib.ft, "Heebo.ttf");
    ASSERT_NE(f.face, nullptr);
    EXPECT_STREQ(FT_Get_Font_Format(f.face), "TrueType");
    ASSERT_TRUE(FT_HAS_MULTIPLE_MASTERS(f.face));
    FT_MM_Var* mm = nullptr;
    ASSERT_EQ(FT_Get_MM_Var(f.face, &mm), 0);
    bool found = false;
    for (FT_UInt a = 0; a < mm->num_axis; a++) {
        if (mm->axis[a].tag != WGHT) continue;
        found = true;
        EXPECT_LE(mm->axis[a].minimum, 500 * 65536);
        EXPECT_GE(mm->axis[a].maximum, 600 * 65536);
    }
    FT_Done_MM_Var(lib.ft, mm);
    EXPECT_TRUE(found) << "no 'wght' axis";

    for (FT_ULong c = 'A'; c <= 'Z'; c++)
        EXPECT_FALSE(outline_points(f.face, c).empty()) << (char)c;
    EXPECT_NE(FT_Get_Char_Index(f.face, ' '), 0u);
    EXPECT_FALSE(outline_points(f.face, '-').empty());
}

// Face 11 draws the rain at 500 and face 12 the age labels at 600. The
// capitals B..Z were copied into the Hebrew subset from another one; they
// must carry their own variations, outlines and advances alike, or the
// labels would stay at the default weight while the Hebrew letters change.
TEST(FontFiles, ModernFaceOutlinesAndAdvancesMoveBetween500And600) {
    Library lib;
    Face f(lib.ft, "Heebo.ttf");
    ASSERT_NE(f.face, nullptr);
    const FT_ULong samples[] = {0x05D0, 0x05E9, 'A', 'M', 'Z', '-'};
    for (FT_ULong c : samples) {
        SCOPED_TRACE(c);
        set_weight(lib.ft, f.face, 500);
        std::vector<FT_Vector> at500 = outline_points(f.face, c);
        FT_Pos advance500 = f.face->glyph->advance.x;
        set_weight(lib.ft, f.face, 600);
        std::vector<FT_Vector> at600 = outline_points(f.face, c);
        FT_Pos advance600 = f.face->glyph->advance.x;
        ASSERT_FALSE(at500.empty());
        ASSERT_EQ(at500.size(), at600.size());
        EXPECT_FALSE(same_points(at500, at600)) << "weight does not change the outline";
        if (c >= 'A' && c <= 'Z') {
            EXPECT_NE(advance500, advance600) << "weight does not change the advance";
        }
    }
}

// The loader opens every file (Heebo twice) and sets the weights; the two
// modern faces must then differ.
TEST(FontFiles, ProgramLoaderAcceptsTheFolder) {
    char message[1024] = "";
    FontSet* fonts = fonts_load(MIROVEL_FONTS_DIR, message, sizeof message);
    ASSERT_NE(fonts, nullptr) << message;
    for (int i = 0; i < FACE_COUNT; i++) EXPECT_NE(fonts->faces[i], nullptr) << i;
    std::vector<FT_Vector> rain = outline_points(fonts->faces[HAND_COUNT - 1], 'M');
    std::vector<FT_Vector> labels = outline_points(fonts->faces[FACE_MODERN_BOLD], 'M');
    EXPECT_FALSE(rain.empty());
    EXPECT_FALSE(same_points(rain, labels)) << "faces 11 and 12 are at the same weight";
    fonts_free(fonts);
}
