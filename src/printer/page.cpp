// SPDX-License-Identifier: MIT
#include "printer/page.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "printer/glyphs.h"

namespace printer {

namespace {

constexpr int BASELINE_OFFSET = 46;  // of a caption, from the top of the text line

}  // namespace

Ink ink_of_row_phase(int phase) {
    switch (phase % 6) {
        case 0:
            return CYAN;
        case 1:
            return YELLOW;
        case 3:
            return MAGENTA;
        default:
            return BLACK;
    }
}

PageRenderer::PageRenderer() = default;
PageRenderer::~PageRenderer() = default;

void PageRenderer::set_sheet_size(int width, int height) {
    sheet_width_ = width;
    sheet_height_ = height;
    if (sheet_.blank()) sheet_ = Sheet(width, height);
}

void PageRenderer::advance(int& position, long long delta) {
    // Far beyond any sheet, near enough to zero that position arithmetic stays in range.
    constexpr long long REACH = 1 << 20;
    position = static_cast<int>(std::clamp(position + delta, -REACH, REACH));
}

void PageRenderer::initialize() {
    line_spacing_ = DEFAULT_LINE_SPACING;
    unit_3600_ = 10;
    unidirectional_ = false;
    pass_ = 0;
}

void PageRenderer::direction(bool unidirectional) {
    unidirectional_ = unidirectional;
    pass_ = 0;
}

void PageRenderer::band(const BandHeader& h, std::span<const std::uint8_t> data) {
    // A pitch finer than the sheet's 360 dpi (1 to 9 of 1/3600 inch) is drawn at the sheet's
    // own: one column, or one row, a dot. A step of 0 would put every dot of a row in one column.
    const int row_step = std::max(1, h.vertical_pitch / 10);
    const int dot_step = std::max(1, h.horizontal_pitch / 10);
    const int bytes_per_row = h.bytes_per_row();
    make_room(h.rows * row_step);
    // A return pass lands off by the difference between the value set and the head's own error.
    const bool return_pass = !unidirectional_ && (pass_ % 2 == 1);
    const int shift = return_pass ? bidi_value_ - mechanical_bidi_error_ : 0;
    const int x0 = LEFT_MARGIN + x_ + shift;
    for (int r = 0; r < h.rows; ++r) {
        const std::size_t start = static_cast<std::size_t>(r) * bytes_per_row;
        if (start >= data.size()) break;
        const std::size_t end =
            std::min(data.size(), start + static_cast<std::size_t>(bytes_per_row));
        // The row's bytes at once: each set bit below the band's dot count is one dot.
        sheet_.mark_row(TOP_MARGIN + y_ + r * row_step, x0, dot_step, h.dots,
                        data.subspan(start, end - start), ink_of_row_phase(r));
    }
    ++pass_;
    advance(x_, static_cast<long long>(h.dots) * dot_step);
}

void PageRenderer::vertical_move(int units) {
    advance(y_, static_cast<long long>(units) * unit_3600_ / 10);
    after_paper_move();
}

void PageRenderer::line_feed() {
    // LF carries a carriage return with it.
    x_ = 0;
    advance(y_, line_spacing_);
    after_paper_move();
}

void PageRenderer::text(char c) {
    if (c != ' ') {
        make_room(DEFAULT_LINE_SPACING);
        // Rendered on the first character of the process: most sessions print none.
        const std::string& problem =
            draw_caption_char(sheet_, LEFT_MARGIN + x_, TOP_MARGIN + y_ + BASELINE_OFFSET, c);
        // Captions that print blank are said once, as a page that could not be written is.
        if (!problem.empty() && !caption_problem_said_) {
            caption_problem_said_ = true;
            files_.announce({}, "page captions print blank: " + problem);
        }
    }
    advance(x_, CHARACTER_PITCH);
}

void PageRenderer::nozzle_check() {
    // Four groups, black cyan magenta yellow, each a staircase of 48 nozzles in 6 steps: a
    // missing dash shows a clogged nozzle. Each group stands under its ink's word of the check
    // page's caption, "3 NOZZLE TEST PATTERN    BLACK  CYAN  MAGENTA  YELLOW", at 10 cpi.
    constexpr Ink GROUPS[] = {BLACK, CYAN, MAGENTA, YELLOW};
    constexpr int GROUP_COLUMNS[] = {25, 32, 38, 47};
    constexpr int NOZZLES = 48, STEPS = 6, DASH = 20, STEP = 24;  // a group is 144 dots wide
    make_room(NOZZLES * 2 + 12);
    for (int g = 0; g < 4; ++g) {
        for (int n = 0; n < NOZZLES; ++n) {
            int x0 = LEFT_MARGIN + x_ + GROUP_COLUMNS[g] * CHARACTER_PITCH + (n % STEPS) * STEP;
            int y = TOP_MARGIN + y_ + n * 2;
            for (int dx = 0; dx < DASH; ++dx) sheet_.mark(x0 + dx, y, GROUPS[g]);
        }
    }
    advance(y_, NOZZLES * 2 + 12);
}

void PageRenderer::head_id_item(const std::string& head_id) {
    // The head ID in text, then a bar of the four inks under it.
    make_room(line_spacing_ + 36);
    int saved_x = x_;
    text(head_id);
    x_ = saved_x;
    advance(y_, line_spacing_);
    constexpr Ink INKS[] = {BLACK, CYAN, MAGENTA, YELLOW};
    for (int i = 0; i < 4; ++i) {
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 120; ++x) {
                sheet_.mark(LEFT_MARGIN + x_ + i * 130 + x, TOP_MARGIN + y_ + y, INKS[i]);
            }
        }
    }
    advance(y_, 36);
}

void PageRenderer::form_feed() {
    std::string path, error;
    const bool had_ink = !sheet_.blank();
    off_sheet_before_ += sheet_.off_sheet();
    if (had_ink) {
        if (files_.writes() && files_.background()) {
            if (keep_last_page_) last_page_ = std::make_unique<Sheet>(sheet_.copy());
            files_.submit(std::move(sheet_));
        } else {
            if (files_.writes()) std::tie(path, error) = files_.write_now(sheet_);
            if (keep_last_page_) last_page_ = std::make_unique<Sheet>(std::move(sheet_));
        }
        ++pages_finished_;
    }
    sheet_ = Sheet(sheet_width_, sheet_height_);
    x_ = 0;
    y_ = 0;
    if (files_.background())
        files_.deliver_written_pages();
    else if (had_ink)
        files_.announce(path, error);
}

void PageRenderer::make_room(int extent) {
    if (y_ > 0 && y_ + extent > printable_height()) {
        const int x = x_;
        form_feed();
        x_ = x;
    }
}

void PageRenderer::after_paper_move() {
    if (y_ > printable_height()) {
        const int overshoot = y_ - printable_height();
        form_feed();
        y_ = std::min(overshoot, printable_height());
    }
}

}  // namespace printer
