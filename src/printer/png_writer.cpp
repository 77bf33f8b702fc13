#include "printer/png_writer.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "printer/files.h"

namespace printer {

namespace {

struct PngErrors {
    std::string message;
};

extern "C" void png_error_to_text(png_structp png, png_const_charp message) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    if (errors && errors->message.empty()) errors->message = message;
    png_longjmp(png, 1);
}

extern "C" void png_warning_dropped(png_structp, png_const_charp) {}

// libpng writes through this: a write that fails (a full disk) is an error, with its reason.
extern "C" void png_write_to_fd(png_structp png, png_bytep data, png_size_t length) {
    int fd = *static_cast<int*>(png_get_io_ptr(png));
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            char message[128];  // no destructor: png_error does not return
            std::snprintf(message, sizeof message, "write error: %s",
                          std::strerror(n < 0 ? errno : ENOSPC));
            png_error(png, message);
        }
        data += n;
        length -= static_cast<png_size_t>(n);
    }
}

extern "C" void png_flush_nothing(png_structp) {}

// Writes the PNG into an open file. Returns an error text. Nothing with a destructor lives
// between setjmp and a longjmp from libpng.
std::optional<std::string> write_png_to(const Sheet& sheet, int fd,
                                        const std::vector<std::uint8_t>& blank_row) {
    PngErrors errors;
    int io_fd = fd;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, png_error_to_text,
                                              png_warning_dropped);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return std::string("libpng could not start");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return errors.message.empty() ? std::string("libpng failed") : errors.message;
    }
    png_set_write_fn(png, &io_fd, png_write_to_fd, png_flush_nothing);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(sheet.width()),
                 static_cast<png_uint_32>(sheet.height()), 4, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Subtractive mixing: cyan takes red away, magenta green, yellow blue; black takes all.
    png_color palette[16];
    for (int i = 0; i < 16; ++i) {
        bool k = i & BLACK;
        palette[i].red = (k || (i & CYAN)) ? 0 : 255;
        palette[i].green = (k || (i & MAGENTA)) ? 0 : 255;
        palette[i].blue = (k || (i & YELLOW)) ? 0 : 255;
    }
    png_set_PLTE(png, info, palette, 16);
    const png_uint_32 ppm = DOTS_PER_INCH * 10000 / 254;
    png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (int y = 0; y < sheet.height(); ++y) {
        const std::uint8_t* row = sheet.blank() ? blank_row.data() : sheet.row(y);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> write_sheet_png(const Sheet& sheet, const std::string& path,
                                           bool* name_taken) {
    // Written under a temporary name and linked into place: a failed write leaves no partial
    // PNG, and link() never replaces a file that is there.
    if (name_taken) *name_taken = false;
    std::string temporary;
    int fd = create_temporary_beside(path, temporary);
    if (fd < 0) return "cannot write " + path + ": " + std::strerror(errno);
    const std::vector<std::uint8_t> blank_row(static_cast<std::size_t>(sheet.row_bytes()), 0);
    std::optional<std::string> e = write_png_to(sheet, fd, blank_row);
    if (!e && ::fsync(fd) != 0) e = std::string("write error: ") + std::strerror(errno);
    if (::close(fd) != 0 && !e) e = std::string("write error: ") + std::strerror(errno);
    if (!e && ::link(temporary.c_str(), path.c_str()) != 0) {
        if (errno == EEXIST && name_taken) *name_taken = true;
        e = std::strerror(errno);
    }
    ::unlink(temporary.c_str());
    if (e) return "cannot write page " + path + ": " + *e;
    return std::nullopt;
}

}  // namespace printer
