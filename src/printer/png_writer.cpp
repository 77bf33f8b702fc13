// SPDX-License-Identifier: MIT
#include "printer/png_writer.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstring>

#include "io/files.h"
#include "io/shown_text.h"

namespace printer {

namespace {

// What libpng's callbacks reach: the bytes written so far, and its error text. A libpng error
// returns to encode() through its jump buffer, so nothing with a destructor lives in encode()'s
// own frame.
struct Encoding {
    std::vector<std::uint8_t>* out;
    std::array<char, 200> error{};
};

void append(png_structp png, png_bytep data, png_size_t length) {
    auto* e = static_cast<Encoding*>(png_get_io_ptr(png));
    e->out->insert(e->out->end(), data, data + length);
}

void flush(png_structp) {}

[[noreturn]] void fail(png_structp png, png_const_charp message) {
    auto* e = static_cast<Encoding*>(png_get_error_ptr(png));
    std::strncpy(e->error.data(), message, e->error.size() - 1);
    png_longjmp(png, 1);
}

void warn(png_structp, png_const_charp) {}

// Subtractive mixing: cyan takes red away, magenta green, yellow blue; black takes all.
std::array<png_color, 16> ink_palette() {
    std::array<png_color, 16> palette{};
    for (int i = 0; i < 16; ++i) {
        const bool k = i & BLACK;
        auto& c = palette[static_cast<std::size_t>(i)];
        c.red = (k || (i & CYAN)) ? 0 : 255;
        c.green = (k || (i & MAGENTA)) ? 0 : 255;
        c.blue = (k || (i & YELLOW)) ? 0 : 255;
    }
    return palette;
}

// Returns false with the error text in `e`. `blank_row` stands for every row of a blank sheet.
bool encode(const Sheet& sheet, const PngSettings& settings, const std::uint8_t* blank_row,
            Encoding& e) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, fail, warn);
    if (png == nullptr) {
        std::strncpy(e.error.data(), "libpng could not start", e.error.size() - 1);
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (info == nullptr) png_error(png, "libpng could not start");
    png_set_write_fn(png, &e, append, flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(sheet.width()),
                 static_cast<png_uint_32>(sheet.height()), 4, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    static const std::array<png_color, 16> palette = ink_palette();
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    const png_uint_32 ppm = DOTS_PER_INCH * 10000 / 254;
    png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
    png_set_compression_level(png, settings.level);
    png_set_compression_strategy(png, settings.strategy);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filters);
    png_write_info(png, info);
    for (int y = 0; y < sheet.height(); ++y)
        png_write_row(png, sheet.blank() ? blank_row : sheet.row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::optional<std::string> encode_sheet_png(const Sheet& sheet, std::vector<std::uint8_t>& png,
                                            const PngSettings& settings) {
    png.clear();
    Encoding e{&png};
    const std::vector<std::uint8_t> blank_row(
        sheet.blank() ? static_cast<std::size_t>(sheet.row_bytes()) : 0, 0);
    if (encode(sheet, settings, blank_row.data(), e)) return std::nullopt;
    png.clear();
    return std::string(e.error.data());
}

std::optional<std::string> write_sheet_png(const Sheet& sheet, const std::string& path,
                                           bool* name_taken, unsigned mode) {
    // Written under a temporary name and linked into place: a failed write leaves no partial
    // PNG, and link() never replaces a file that is there.
    if (name_taken) *name_taken = false;
    std::vector<std::uint8_t> png;
    if (auto e = encode_sheet_png(sheet, png))
        return "cannot write page " + io::shown_path(path) + ": " + *e;
    bool exists = false;
    const int err = io::write_new_file(path, png.data(), png.size(), mode, exists);
    if (err == 0) return std::nullopt;
    if (exists && name_taken) *name_taken = true;
    return "cannot write page " + io::shown_path(path) + ": " +
           (exists ? std::string("it exists now")
                   : std::string("write error: ") + std::strerror(err));
}

}  // namespace printer
