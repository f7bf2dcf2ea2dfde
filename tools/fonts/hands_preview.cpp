// hands_preview: a check picture of the twelve letter fonts, drawn with
// FreeType the way the rain places a letter: the advance middle on the cell's
// centre column and the middle of ascender and descender on its centre row,
// unhinted, in a cell 1.05 em wide and 1.12 em tall. Rows are the hands 0..11,
// columns the 22 letters and then the five final forms. One panel at 40 px
// and one at 20 px (the rain's size) are stacked in one 8-bit grey PGM.
//
//   hands_preview FONTS_DIR OUT.pgm
//
// Exits 1 with a message when a font cannot be opened or the picture cannot
// be written completely; never leaves a half-written picture behind.
#include <ft2build.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

static const char* const FILES[12] = {
    "Proto-Canaanite.ttf",        "Phoenician-Ahiram.ttf",
    "Hebrew-Paleo-Gezer.ttf",     "Hebrew-Paleo-Mesha.ttf",
    "Hebrew-Paleo-Siloam.ttf",    "Hebrew-Paleo-Lachish.ttf",
    "Hebrew-Paleo-Qumran.ttf",    "BaRPaleo.ttf",
    "Hebrew-Samaritan.ttf",       "Hebrew-Square-Isaiah.ttf",
    "Hebrew-Square-Habakkuk.ttf", "Heebo.ttf",
};

// Alef..tav, then final kaf, mem, nun, pe, tsadi: the rain's letter order.
static const uint32_t LETTERS[27] = {
    0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5, 0x05D6, 0x05D7, 0x05D8,
    0x05D9, 0x05DB, 0x05DC, 0x05DE, 0x05E0, 0x05E1, 0x05E2, 0x05E4, 0x05E6,
    0x05E7, 0x05E8, 0x05E9, 0x05EA, 0x05DA, 0x05DD, 0x05DF, 0x05E3, 0x05E5,
};

struct Picture {
    int width, height;
    std::vector<float> ink;  // 0 empty .. 1 full, row-major, top row first
};

struct SpanTarget {
    Picture* picture;
};

static void add_spans(int y, int count, const FT_Span* spans, void* user) {
    SpanTarget* t = (SpanTarget*)user;
    int row = t->picture->height - 1 - y;
    if (row < 0 || row >= t->picture->height) return;
    for (int i = 0; i < count; i++) {
        float a = spans[i].coverage / 255.0f;
        for (int x = spans[i].x; x < spans[i].x + spans[i].len; x++) {
            int col = x;
            if (col < 0 || col >= t->picture->width) continue;
            float& v = t->picture->ink[(size_t)row * t->picture->width + col];
            v = 1.0f - (1.0f - v) * (1.0f - a);
        }
    }
}

static void set_weight(FT_Library library, FT_Face face, double weight) {
    if (!FT_HAS_MULTIPLE_MASTERS(face)) return;
    FT_MM_Var* mm = nullptr;
    if (FT_Get_MM_Var(face, &mm) != 0) return;
    FT_Fixed coords[16];
    FT_UInt n = mm->num_axis < 16 ? mm->num_axis : 16;
    for (FT_UInt a = 0; a < n; a++) {
        coords[a] = mm->axis[a].def;
        if (mm->axis[a].tag == FT_MAKE_TAG('w', 'g', 'h', 't'))
            coords[a] = (FT_Fixed)(weight * 65536);
    }
    FT_Set_Var_Design_Coordinates(face, n, coords);
    FT_Done_MM_Var(library, mm);
}

// Draws one panel at `px` pixels per em with its top-left corner at (x0, y0).
static void draw_panel(FT_Face* faces, int px, int x0, int y0, Picture& pic) {
    int cell_w = (int)lround(px * 1.05), cell_h = (int)lround(px * 1.12);
    for (int hand = 0; hand < 12; hand++) {
        FT_Face face = faces[hand];
        FT_Set_Char_Size(face, 0, px * 64, 72, 72);
        double k = face->size->metrics.y_scale / 65536.0 / 64.0;
        double middle = (face->ascender * k + face->descender * k) / 2;
        for (int col = 0; col < 27; col++) {
            int left = x0 + col * cell_w, top = y0 + hand * cell_h;
            // Faint cell borders so a letter that leaves its cell shows.
            for (int x = left; x < left + cell_w; x++) pic.ink[(size_t)top * pic.width + x] = 0.12f;
            for (int y = top; y < top + cell_h; y++) pic.ink[(size_t)y * pic.width + left] = 0.12f;
            FT_UInt g = FT_Get_Char_Index(face, LETTERS[col]);
            if (FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
            if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) continue;
            double advance = face->glyph->linearHoriAdvance / 65536.0;
            double cx = left + cell_w * 0.5, cy = top + cell_h * 0.5;
            double ox = cx - advance / 2, baseline = cy + middle;
            // FreeType's y grows upwards from the picture's bottom edge.
            FT_Outline_Translate(&face->glyph->outline, lround(64 * ox),
                                 lround(64 * (pic.height - baseline)));
            SpanTarget target = {&pic};
            FT_Raster_Params params;
            memset(&params, 0, sizeof params);
            params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
            params.gray_spans = add_spans;
            params.user = &target;
            FT_Outline_Render(face->glyph->library, &face->glyph->outline, &params);
        }
    }
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: hands_preview FONTS_DIR OUT.pgm\n");
        return 2;
    }
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) {
        fprintf(stderr, "hands_preview: FreeType did not start\n");
        return 1;
    }
    FT_Face faces[12];
    for (int i = 0; i < 12; i++) {
        std::string path = std::string(argv[1]) + "/" + FILES[i];
        if (FT_New_Face(library, path.c_str(), 0, &faces[i]) != 0) {
            fprintf(stderr, "hands_preview: cannot open %s as a font\n", path.c_str());
            return 1;
        }
    }
    set_weight(library, faces[11], 500);  // the rain's weight for the modern hand

    const int big = 40, small = 20, gap = 16;
    Picture pic;
    pic.width = 27 * (int)lround(big * 1.05) + 1;
    pic.height = 12 * (int)lround(big * 1.12) + gap + 12 * (int)lround(small * 1.12) + 1;
    pic.ink.assign((size_t)pic.width * pic.height, 0.0f);
    draw_panel(faces, big, 0, 0, pic);
    draw_panel(faces, small, 0, 12 * (int)lround(big * 1.12) + gap, pic);

    std::string tmp = std::string(argv[2]) + ".part";
    FILE* out = fopen(tmp.c_str(), "wb");
    if (!out) {
        fprintf(stderr, "hands_preview: cannot write %s\n", tmp.c_str());
        return 1;
    }
    fprintf(out, "P5\n%d %d\n255\n", pic.width, pic.height);
    std::vector<uint8_t> row(pic.width);
    bool ok = true;
    for (int y = 0; y < pic.height && ok; y++) {
        for (int x = 0; x < pic.width; x++)
            row[x] = (uint8_t)lround(255 * (1.0 - pic.ink[(size_t)y * pic.width + x]));
        ok = fwrite(row.data(), 1, row.size(), out) == row.size();
    }
    ok = (fclose(out) == 0) && ok;
    if (!ok || rename(tmp.c_str(), argv[2]) != 0) {
        remove(tmp.c_str());
        fprintf(stderr, "hands_preview: cannot write %s\n", argv[2]);
        return 1;
    }
    for (int i = 0; i < 12; i++) FT_Done_Face(faces[i]);
    FT_Done_FreeType(library);
    return 0;
}
