// SPDX-License-Identifier: MIT
// The README's pictures, made from the program itself on the virtual PC: its first screen and
// the service menu as a terminal shows them (the PC's colours, its glyphs in DejaVu Sans Mono),
// and the check pattern page the virtual printer prints, scaled down. The same program gives the
// same bytes, so a test that makes them again and compares finds a picture gone stale.
// Usage: readme_pictures OUT-DIR
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <png.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <string>
#include <vector>

#include "patterns/patterns.h"
#include "terminal/cp437.h"
#include "terminal/terminal_colours.h"
#include "virtual_pc.h"

namespace {

constexpr int CELL_W = 10, CELL_H = 20, COLUMNS = 80, ROWS = 25;
constexpr int PAGE_SCALE = 8;  // the sheet's 360 dpi as 45 dpi

struct Rgb {
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0;
    Rgb(int w, int h) : pixels(static_cast<std::size_t>(w * h * 3)), width(w), height(h) {}
    std::uint8_t* at(int x, int y) {
        return &pixels[static_cast<std::size_t>((y * width + x) * 3)];
    }
};

bool write_png(const std::string& path, const Rgb& image) {
    std::FILE* f = std::fopen(path.c_str(), "wbe");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, &image.pixels[static_cast<std::size_t>(y * image.width * 3)]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

std::string monospace_font() {
    FcInit();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans Mono"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string path;
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<const char*>(file);
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

// The 80x25 screen as a terminal shows it: each cell's background, its glyph in its colour.
bool screen_picture(const machine::TextScreen& screen, FT_Face face, const std::string& path) {
    Rgb image(COLUMNS * CELL_W, ROWS * CELL_H);
    for (int row = 1; row <= ROWS; ++row) {
        for (int column = 1; column <= COLUMNS; ++column) {
            const machine::Cell& cell = screen.cell(column, row);
            const std::uint32_t bg = terminal::VGA_RGB[cell.bg & 15];
            const std::uint32_t fg = terminal::VGA_RGB[cell.fg & 15];
            const int x0 = (column - 1) * CELL_W, y0 = (row - 1) * CELL_H;
            for (int y = 0; y < CELL_H; ++y) {
                for (int x = 0; x < CELL_W; ++x) {
                    std::uint8_t* p = image.at(x0 + x, y0 + y);
                    p[0] = bg >> 16;
                    p[1] = (bg >> 8) & 0xFF;
                    p[2] = bg & 0xFF;
                }
            }
            const wchar_t glyph = terminal::cp437_glyph(cell.ch);
            if (glyph == ' ' ||
                FT_Load_Char(face, static_cast<FT_ULong>(glyph), FT_LOAD_RENDER) != 0)
                continue;
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& b = slot->bitmap;
            const int baseline = y0 + 15;
            for (unsigned by = 0; by < b.rows; ++by) {
                for (unsigned bx = 0; bx < b.width; ++bx) {
                    const int x = x0 + slot->bitmap_left + static_cast<int>(bx);
                    const int y = baseline - slot->bitmap_top + static_cast<int>(by);
                    if (x < x0 || x >= x0 + CELL_W || y < y0 || y >= y0 + CELL_H) continue;
                    const int a = b.buffer[by * static_cast<unsigned>(b.pitch) + bx];
                    std::uint8_t* p = image.at(x, y);
                    for (int k = 0; k < 3; ++k) {
                        const int f = static_cast<int>((fg >> (16 - 8 * k)) & 0xFF);
                        p[k] = static_cast<std::uint8_t>((f * a + p[k] * (255 - a)) / 255);
                    }
                }
            }
        }
    }
    return write_png(path, image);
}

// The sheet scaled down, each pixel the mean of its block: inks mixed as they print.
bool page_picture(const printer::Sheet& sheet, const std::string& path) {
    Rgb image(sheet.width() / PAGE_SCALE, sheet.height() / PAGE_SCALE);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < PAGE_SCALE; ++dy) {
                for (int dx = 0; dx < PAGE_SCALE; ++dx) {
                    const std::uint8_t ink = sheet.at(x * PAGE_SCALE + dx, y * PAGE_SCALE + dy);
                    const bool k = ink & printer::BLACK;
                    sum[0] += (k || (ink & printer::CYAN)) ? 0 : 255;
                    sum[1] += (k || (ink & printer::MAGENTA)) ? 0 : 255;
                    sum[2] += (k || (ink & printer::YELLOW)) ? 0 : 255;
                }
            }
            for (int c = 0; c < 3; ++c)
                image.at(x, y)[c] = static_cast<std::uint8_t>(sum[c] / (PAGE_SCALE * PAGE_SCALE));
        }
    }
    return write_png(path, image);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: readme_pictures OUT-DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    const std::string font = monospace_font();
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, font.c_str(), 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, 16) != 0) {
        std::fprintf(stderr, "readme_pictures: no monospaced font (%s)\n", font.c_str());
        return 1;
    }
    bool ok = true;
    {
        // The first screen: the boot process asks for the model.
        test::VirtualPc pc;
        pc.run_program();
        ok = screen_picture(pc.machine.screen(), face, dir + "/first-screen.png") && ok;
    }
    {
        // The model and the destination confirmed, the program started: the service menu.
        test::VirtualPc pc;
        pc.type({test::ENTER, test::ENTER, test::ENTER});
        pc.run_program();
        ok = screen_picture(pc.machine.screen(), face, dir + "/service-menu.png") && ok;
    }
    {
        // The A4 check pattern page, as the virtual printer prints it.
        test::VirtualPc pc;
        pc.run([] { vudovo::print_check_pattern_page(); });
        const printer::Sheet* sheet = pc.printer.pages().last_page();
        ok = sheet != nullptr && page_picture(*sheet, dir + "/check-page.png") && ok;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!ok)
        std::fprintf(stderr, "readme_pictures: a picture could not be made in %s\n", dir.c_str());
    return ok ? 0 : 1;
}
