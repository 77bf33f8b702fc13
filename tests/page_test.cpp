// SPDX-License-Identifier: MIT
// The virtual printer's pages: a sheet's rows marked at once and dot by dot, band pitches, the
// PNG read back by libpng, the caption font found at the first caption.
#include "printer/page.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "patterns/patterns.h"
#include "printer/png_writer.h"
#include "virtual_pc.h"

using test::VirtualPc;

namespace {

// A raster row marked at once is the same sheet, and the same dots off it, as each set bit
// marked on its own: any column step, start column (odd, left of the sheet, at its right edge),
// dot count, and rows above and below the sheet.
TEST(Sheet, ARowMarkedAtOnceIsEachDotMarked) {
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int trial = 0; trial < 400; ++trial) {
        constexpr int W = 101, H = 7;
        printer::Sheet fast(W, H), slow(W, H);
        const int step = static_cast<int>(next() % 4);  // 0: every dot in one column
        const int x0 = static_cast<int>(next() % 130) - 20;
        const int y = static_cast<int>(next() % (H + 4)) - 2;
        std::vector<std::uint8_t> bytes(1 + next() % 24);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(next() % 3 == 0 ? 0 : next());
        const int dots = static_cast<int>(next() % (bytes.size() * 8 + 5));
        const std::uint8_t ink = static_cast<std::uint8_t>(1 + next() % 15);
        fast.mark_row(y, x0, step, dots, bytes, ink);
        for (int d = 0; d < std::min<int>(dots, static_cast<int>(bytes.size()) * 8); ++d) {
            if (bytes[static_cast<std::size_t>(d / 8)] & (0x80 >> (d % 8)))
                slow.mark(x0 + d * step, y, ink);
        }
        ASSERT_EQ(fast.off_sheet(), slow.off_sheet()) << trial;
        ASSERT_EQ(fast.blank(), slow.blank()) << trial;
        for (int r = 0; r < H && !fast.blank(); ++r)
            ASSERT_EQ(
                std::memcmp(fast.row(r), slow.row(r), static_cast<std::size_t>(fast.row_bytes())),
                0)
                << trial << " row " << r;
    }
}

// A band at a pitch finer than the sheet's 360 dpi (1 to 9 of 1/3600 inch) is drawn one column
// and one row a dot, as at pitch 10, and the next band starts where it ended; coarser pitches
// keep their step.
TEST(PageRenderer, APitchFinerThanTheSheetIsDrawnAtTheSheetsOwn) {
    for (int pitch : {1, 5, 9, 10, 19, 20, 30}) {
        printer::PageRenderer pages;
        const printer::BandHeader h{0, pitch, pitch, 2, 8};
        const std::uint8_t rows[] = {0xFF, 0xFF};
        pages.band(h, rows);
        pages.band(h, rows);
        const int step = std::max(1, pitch / 10);
        const printer::Sheet& sheet = pages.sheet();
        std::vector<int> inked_columns, inked_rows;
        for (int y = 0; y < sheet.height() && !sheet.blank(); ++y) {
            bool any = false;
            for (int x = 0; x < sheet.width(); ++x) {
                const std::uint8_t b = sheet.row(y)[x / 2];
                const bool ink = ((x % 2 == 0) ? b >> 4 : b & 0x0F) != 0;
                if (!ink) continue;
                any = true;
                if (y == printer::TOP_MARGIN) inked_columns.push_back(x);
            }
            if (any) inked_rows.push_back(y);
        }
        std::vector<int> want_columns,
            want_rows = {printer::TOP_MARGIN, printer::TOP_MARGIN + step};
        for (int d = 0; d < 16; ++d) want_columns.push_back(printer::LEFT_MARGIN + d * step);
        EXPECT_EQ(inked_columns, want_columns) << "pitch " << pitch;
        EXPECT_EQ(inked_rows, want_rows) << "pitch " << pitch;
    }
}

}  // namespace

namespace {

// A PNG read back with libpng: its size, palette and each row's packed pixels.
struct Decoded {
    int width = 0, height = 0, depth = 0, colour = 0;
    std::vector<std::vector<std::uint8_t>> rows;
    std::vector<png_color> palette;
};

Decoded decode_png(const std::vector<std::uint8_t>& data) {
    Decoded d;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    struct Source {
        const std::vector<std::uint8_t>* data;
        std::size_t at = 0;
    } source{&data};
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, png_size_t n) {
        auto* s = static_cast<Source*>(png_get_io_ptr(p));
        if (s->at + n > s->data->size()) png_error(p, "short");
        std::memcpy(out, s->data->data() + s->at, n);
        s->at += n;
    });
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_read_info(png, info);
    d.width = static_cast<int>(png_get_image_width(png, info));
    d.height = static_cast<int>(png_get_image_height(png, info));
    d.depth = png_get_bit_depth(png, info);
    d.colour = png_get_color_type(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &palette, &entries);
    d.palette.assign(palette, palette + entries);
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    d.rows.assign(static_cast<std::size_t>(d.height), std::vector<std::uint8_t>(row_bytes));
    for (auto& r : d.rows) png_read_row(png, r.data(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return d;
}

// The page's PNG, read back by libpng, has every dot of the sheet: rows with ink and runs of
// blank rows of every length, at the top, in the middle and at the bottom.
TEST(PngWriter, ThePixelsReadBackAsTheSheetHasThem) {
    std::vector<printer::Sheet> sheets;
    {
        VirtualPc pc;
        pc.run([] { vudovo::send_check_pattern_page(-2, 400); });
        pc.printer.finish();
        ASSERT_NE(pc.printer.pages().last_page(), nullptr);
        sheets.push_back(pc.printer.pages().last_page()->copy());
    }
    printer::Sheet runs(101, 700);  // ink on row 0, then blank runs of 1, 2, 3, ... rows
    for (int y = 0, gap = 1; y < 700; y += gap + 1, ++gap) runs.mark(y % 101, y, printer::CYAN);
    runs.mark(100, 699, printer::BLACK);
    sheets.push_back(runs.copy());
    sheets.emplace_back(printer::Sheet(40, 30));  // blank
    printer::Sheet odd(1, 3);
    odd.mark(0, 1, printer::YELLOW);
    sheets.push_back(odd.copy());
    for (const printer::Sheet& sheet : sheets) {
        std::vector<std::uint8_t> png;
        ASSERT_FALSE(printer::encode_sheet_png(sheet, png));
        const Decoded d = decode_png(png);
        ASSERT_EQ(d.width, sheet.width());
        ASSERT_EQ(d.height, sheet.height());
        EXPECT_EQ(d.depth, 4);
        EXPECT_EQ(d.colour, PNG_COLOR_TYPE_PALETTE);
        ASSERT_EQ(d.palette.size(), 16u);
        EXPECT_EQ(d.palette[0].red, 255) << "no ink is white";
        EXPECT_EQ(d.palette[printer::BLACK].green, 0);
        const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(sheet.row_bytes()), 0);
        int differing = 0;
        for (int y = 0; y < sheet.height(); ++y) {
            const std::uint8_t* want = sheet.blank() ? zeros.data() : sheet.row(y);
            if (std::memcmp(d.rows[static_cast<std::size_t>(y)].data(), want, zeros.size()) != 0)
                ++differing;
        }
        EXPECT_EQ(differing, 0) << sheet.width() << "x" << sheet.height();
    }
}

}  // namespace

namespace {

// The caption font is found when the first caption needs it, not at the start: where there is
// none, the page prints with blank captions and says so once, as a page it could not write.
TEST(PageCaptions, AMissingFontIsSaidAtTheFirstCaption) {
    const std::string conf = "/tmp/vudovo-no-fonts-" + std::to_string(::getpid()) + ".conf";
    std::ofstream(conf) << "<?xml version=\"1.0\"?><fontconfig></fontconfig>\n";
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // A process of its own: the glyphs are the process's, made once.
        ::setenv("FONTCONFIG_FILE", conf.c_str(), 1);
        VirtualPc pc;
        std::vector<std::string> errors;
        auto hold = pc.printer.on_page([&](const std::string&, const std::string& e) {
            if (!e.empty()) errors.push_back(e);
        });
        const std::string text = "\x1B@CAPTION ONE\r\nCAPTION TWO\r\n";
        pc.printer.print(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        const bool said_once =
            errors.size() == 1 &&
            errors[0].find("page captions print blank: no monospaced font") != std::string::npos;
        ::_exit(said_once ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::remove(conf.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
