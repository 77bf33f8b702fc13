// SPDX-License-Identifier: MIT
#include "printer/glyphs.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <span>
#include <utility>
#include <vector>

namespace printer {

namespace {

// The captions' face: DejaVu Sans Mono where it is installed, else the monospaced face that
// fontconfig picks for it. Every character is placed at 10 cpi whatever the face's advance.
constexpr const char* FONT_PATTERN = "DejaVu Sans Mono:spacing=mono";
constexpr int FONT_PIXEL_HEIGHT = 60;  // DejaVu Sans Mono advances 0.6 em: 36 dots, 10 cpi

// The caption face opened with FreeType.
class Font {
  public:
    explicit Font(const std::string& path) {
        if (path.empty() || FT_Init_FreeType(&library_) != 0) return;
        if (FT_New_Face(library_, path.c_str(), 0, &face_) != 0) {
            face_ = nullptr;
            return;
        }
        FT_Set_Pixel_Sizes(face_, 0, FONT_PIXEL_HEIGHT);
    }
    ~Font() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    bool ok() const { return face_ != nullptr; }
    FT_Face face() const { return face_; }

  private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// The caption characters as dots, rendered by FreeType once for the process: every page of
// every printer draws the same characters, and opening a face and rendering costs far more than
// drawing. Read-only once made, so a printer on any thread may draw with them.
class CaptionGlyphs {
  public:
    static const CaptionGlyphs& get() {
        static const CaptionGlyphs glyphs;
        return glyphs;
    }
    // Draws c with its baseline at (x, baseline); nothing where the font could not be loaded.
    void draw(Sheet& sheet, int x, int baseline, char c) const {
        const Glyph& g = glyphs_[static_cast<unsigned char>(c)];
        const int left = x + g.left;
        if (left >= sheet.width() || left + g.width <= 0) {  // wholly beside the sheet
            sheet.count_off_sheet(g.dots);
            return;
        }
        // Wholly on the sheet across: each row's sheet bytes, made for this column's parity,
        // go on as they are. Else dot by dot, counting those that miss the sheet.
        const bool across = left >= 0 && left + g.width <= sheet.width();
        const std::vector<Row>& rows = g.rows[across ? left % 2 : 0];
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            const Row& row = rows[static_cast<std::size_t>(r)];
            if (row.dots == 0) continue;
            const int y = baseline + r - g.top;
            if (y < 0 || y >= sheet.height()) {
                sheet.count_off_sheet(row.dots);
            } else if (across) {
                sheet.or_bytes(y, left / 2 + row.first_byte,
                               {g.sheet_bytes[left % 2].data() + row.offset, row.size});
            } else {
                const std::span<const std::uint8_t> bits(
                    g.bits.data() + static_cast<std::size_t>(r) * g.pitch, g.pitch);
                sheet.mark_row(y, left, 1, g.width, bits, BLACK);
            }
        }
    }

    // Why the captions print blank, or empty.
    const std::string& problem() const { return problem_; }

  private:
    CaptionGlyphs() {
        std::string error;
        const std::string path = find_caption_font(error);
        Font font(path);
        if (!font.ok()) {
            problem_ = !error.empty()
                           ? error
                           : "the caption font " + path + " cannot be loaded with FreeType";
            return;
        }
        for (unsigned c = 0; c < glyphs_.size(); ++c) {
            if (FT_Load_Char(font.face(), c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
            const FT_GlyphSlot slot = font.face()->glyph;
            const FT_Bitmap& b = slot->bitmap;
            if (b.pitch <= 0) continue;  // a mono bitmap goes down the page
            Glyph& g = glyphs_[c];
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = static_cast<int>(b.width);
            g.pitch = static_cast<std::size_t>(b.pitch);
            g.bits.assign(b.buffer, b.buffer + g.pitch * b.rows);
            for (int parity = 0; parity < 2; ++parity) prepare(g, parity, static_cast<int>(b.rows));
            for (const Row& row : g.rows[0]) g.dots += row.dots;
        }
    }

    // Each row's dots as sheet bytes from an even column (parity 0) or an odd one, black, with
    // the blank bytes at either end left out.
    static void prepare(auto& g, int parity, int rows) {
        const std::uint8_t black = BLACK & 0x0F;
        for (int r = 0; r < rows; ++r) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>((parity + g.width + 1) / 2));
            int dots = 0;
            for (int d = 0; d < g.width; ++d) {
                const std::uint8_t bits = g.bits[static_cast<std::size_t>(r) * g.pitch + d / 8];
                if (!(bits & (0x80 >> (d % 8)))) continue;
                const int column = parity + d;
                bytes[static_cast<std::size_t>(column / 2)] |=
                    static_cast<std::uint8_t>(column % 2 == 0 ? black << 4 : black);
                ++dots;
            }
            Row row;
            row.dots = static_cast<unsigned>(dots);
            std::size_t first = 0, last = bytes.size();
            while (first < last && bytes[first] == 0) ++first;
            while (last > first && bytes[last - 1] == 0) --last;
            row.first_byte = static_cast<int>(first);
            row.offset = g.sheet_bytes[parity].size();
            row.size = last - first;
            g.sheet_bytes[parity].insert(g.sheet_bytes[parity].end(),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(first),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(last));
            g.rows[parity].push_back(row);
        }
    }

    struct Row {
        unsigned dots = 0;   // set dots in the row
        int first_byte = 0;  // its first sheet byte with ink, from the bitmap's left column's
        std::size_t offset = 0, size = 0;  // its sheet bytes in sheet_bytes
    };
    // A character's bitmap as FreeType renders it in mono (each row one bit a dot, most
    // significant first, as a raster row of a band is) and as sheet bytes.
    struct Glyph {
        int left = 0, top = 0;  // of the bitmap from the pen position and the baseline
        int width = 0;
        std::uint64_t dots = 0;  // in all
        std::size_t pitch = 0;
        std::vector<std::uint8_t> bits;
        std::array<std::vector<Row>, 2> rows;  // by the parity of the bitmap's left column
        std::array<std::vector<std::uint8_t>, 2> sheet_bytes;
    };
    std::array<Glyph, 256> glyphs_;
    std::string problem_;
};

}  // namespace

std::string find_caption_font(std::string& error) {
    // Looked up once: fontconfig's answer does not change during a run.
    static const std::pair<std::string, std::string> found = [] {
        std::pair<std::string, std::string> r;
        if (!FcInit()) {
            r.second = "fontconfig cannot start";
            return r;
        }
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(FONT_PATTERN));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcChar8* file = nullptr;
        int spacing = 0;
        if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetInteger(match, FC_SPACING, 0, &spacing) == FcResultMatch &&
            spacing == FC_MONO) {
            r.first = reinterpret_cast<const char*>(file);
        } else {
            r.second =
                "no monospaced font found by fontconfig for the page captions; install "
                "Debian's fonts-dejavu-core";
        }
        if (match) FcPatternDestroy(match);
        FcPatternDestroy(pattern);
        FcFini();  // the answer is kept; fontconfig's caches are not needed again
        return r;
    }();
    error = found.second;
    return found.first;
}

const std::string& draw_caption_char(Sheet& sheet, int x, int baseline, char c) {
    const CaptionGlyphs& glyphs = CaptionGlyphs::get();
    glyphs.draw(sheet, x, baseline, c);
    return glyphs.problem();
}

}  // namespace printer
