// SPDX-License-Identifier: MIT
// The printed sheet: dots at 360 dpi on A4, each dot a mix of inks, two dots a byte. Nothing
// here knows of pages, files or fonts.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace printer {

// Ink bits of one dot.
enum Ink : std::uint8_t { CYAN = 1, MAGENTA = 2, YELLOW = 4, BLACK = 8 };

constexpr int DOTS_PER_INCH = 360;
constexpr int PAGE_WIDTH = 2976;   // 8.27 inch
constexpr int PAGE_HEIGHT = 4209;  // 11.69 inch
constexpr int LEFT_MARGIN = 48;
constexpr int TOP_MARGIN = 108;
constexpr int BOTTOM_MARGIN = 108;
// How far down a sheet the head can print, from the top margin: past it the sheet is ejected and
// printing goes on at the top of the next one.
constexpr int PRINTABLE_HEIGHT = PAGE_HEIGHT - TOP_MARGIN - BOTTOM_MARGIN;
constexpr int CHARACTER_PITCH = DOTS_PER_INCH / 10;
constexpr int DEFAULT_LINE_SPACING = DOTS_PER_INCH / 6;

// The ink of a row by its nozzle group (row number mod 6).
Ink ink_of_row_phase(int phase);

// Four ink bits per dot, two dots a byte (the left one in the high nibble, as a 4-bit PNG row
// has them), each row allocated when its first dot is printed: a page's blank rows (two thirds
// of a check page) cost nothing. A4 unless a smaller sheet is asked for
// (the interpreter's fuzzer prints on a small one).
class Sheet {
  public:
    Sheet(int width = PAGE_WIDTH, int height = PAGE_HEIGHT)
        : width_(width), height_(height), row_bytes_((width + 1) / 2) {}
    int width() const { return width_; }
    int height() const { return height_; }
    Sheet(Sheet&&) = default;
    Sheet& operator=(Sheet&&) = default;
    // A copy, for a page kept while it is written.
    Sheet copy() const {
        Sheet c(width_, height_);
        c.off_sheet_ = off_sheet_;
        if (!rows_.empty()) {
            c.rows_.resize(rows_.size());
            for (std::size_t y = 0; y < rows_.size(); ++y) {
                if (!rows_[y]) continue;
                c.rows_[y] = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(row_bytes_));
                std::memcpy(c.rows_[y].get(), rows_[y].get(), static_cast<std::size_t>(row_bytes_));
            }
        }
        return c;
    }
    std::uint8_t at(int x, int y) const {
        if (!inside(x, y) || rows_.empty() || !rows_[static_cast<std::size_t>(y)]) return 0;
        return static_cast<std::uint8_t>((rows_[static_cast<std::size_t>(y)][x / 2] >> shift(x)) &
                                         0x0F);
    }
    void mark(int x, int y, std::uint8_t ink) {
        if (!inside(x, y)) {
            ++off_sheet_;
            return;
        }
        writable_row(y)[x / 2] |= static_cast<std::uint8_t>((ink & 0x0F) << shift(x));
    }
    // One raster row of a band: bit b of byte i (most significant first) is dot i * 8 + b, of
    // `dots` in all, at x = x0 + dot * step on row y; as mark() for each set bit.
    void mark_row(int y, int x0, int step, int dots, std::span<const std::uint8_t> bytes,
                  std::uint8_t ink) {
        const int count = std::min<int>(dots, static_cast<int>(bytes.size()) * 8);
        if (y < 0 || y >= height_) {
            for (int i = 0; i * 8 < count; ++i)
                off_sheet_ += static_cast<unsigned>(std::popcount(static_cast<unsigned>(
                    bytes[static_cast<std::size_t>(i)] & head_bits(count - i * 8))));
            return;
        }
        std::uint8_t* row = nullptr;
        const std::uint8_t nibble = ink & 0x0F;
        auto row_bytes = [&] {
            if (row == nullptr) row = writable_row(y);
            return row;
        };
        const int whole = count / 8;  // bytes whose eight dots all count
        const int total = (count + 7) / 8;
        const std::uint8_t both = static_cast<std::uint8_t>(nibble * 0x11);
        for (int i = 0; i < total; ++i) {
            // Runs of blank bytes, eight at a time.
            if (i + 8 <= whole) {
                std::uint64_t word;
                std::memcpy(&word, bytes.data() + i, sizeof word);
                if (word == 0) {
                    i += 7;
                    continue;
                }
            }
            const unsigned byte = bytes[static_cast<std::size_t>(i)] & head_bits(count - i * 8);
            if (byte == 0) continue;
            const int x = x0 + i * 8 * step;
            if (x >= width_ || x + 7 * step < 0) {  // all eight places off the sheet
                off_sheet_ += static_cast<unsigned>(std::popcount(byte));
                continue;
            }
            // A byte's eight dot places all on the sheet, one or two columns apart (two: from
            // an even column): its dots land in whole sheet bytes at once.
            if (x < 0 || x + 8 * step > width_ || step < 1 || step > 2 ||
                (step == 2 && x % 2 != 0)) {
                mark_bits(byte, i, x0, step, nibble, row_bytes);
                continue;
            }
            std::uint8_t* out = row_bytes() + x / 2;
            if (step == 2) {
                for (int k = 0; k < 8; ++k)
                    if (byte & (0x80u >> k)) out[k] |= static_cast<std::uint8_t>(nibble << 4);
                continue;
            }
            // The eight dots as eight nibbles, the first most significant: four sheet bytes from
            // an even column, or five from an odd one (the first dot a low nibble).
            const std::uint32_t quad = static_cast<std::uint32_t>(PAIRS[(byte >> 6) & 3]) << 24 |
                                       static_cast<std::uint32_t>(PAIRS[(byte >> 4) & 3]) << 16 |
                                       static_cast<std::uint32_t>(PAIRS[(byte >> 2) & 3]) << 8 |
                                       PAIRS[byte & 3];
            if (x % 2 == 0) {
                for (int k = 0; k < 4; ++k)
                    out[k] |= static_cast<std::uint8_t>((quad >> (24 - 8 * k)) & both);
            } else {
                const std::uint64_t five = static_cast<std::uint64_t>(quad) << 4;
                for (int k = 0; k < 5; ++k)
                    out[k] |= static_cast<std::uint8_t>((five >> (32 - 8 * k)) & both);
            }
        }
    }
    // Sheet bytes ORed into row y from its byte `first` on (the caller keeps them on the sheet).
    void or_bytes(int y, int first, std::span<const std::uint8_t> bytes) {
        std::uint8_t* row = writable_row(y) + first;
        std::size_t k = 0;
        for (; k + 8 <= bytes.size(); k += 8) {  // eight at a time: a caption row is ~18 bytes
            std::uint64_t a, b;
            std::memcpy(&a, row + k, sizeof a);
            std::memcpy(&b, bytes.data() + k, sizeof b);
            a |= b;
            std::memcpy(row + k, &a, sizeof a);
        }
        for (; k < bytes.size(); ++k) row[k] |= bytes[k];
    }
    // Dots that were to be printed outside the sheet, counted at once.
    void count_off_sheet(std::uint64_t dots) { off_sheet_ += dots; }
    bool blank() const { return rows_.empty(); }
    // Whether row y has never had a dot printed on it (it reads as zeros).
    bool row_is_blank(int y) const { return rows_.empty() || !rows_[static_cast<std::size_t>(y)]; }
    // The packed row of dots y, (width + 1) / 2 bytes (a blank row reads as zeros); a blank
    // sheet gives nullptr.
    const std::uint8_t* row(int y) const {
        if (rows_.empty()) return nullptr;
        const auto& r = rows_[static_cast<std::size_t>(y)];
        if (r) return r.get();
        if (zero_row_.empty()) zero_row_.assign(static_cast<std::size_t>(row_bytes_), 0);
        return zero_row_.data();
    }
    int row_bytes() const { return row_bytes_; }
    // Dots that were to be printed outside the sheet.
    std::uint64_t off_sheet() const { return off_sheet_; }

  private:
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    std::uint8_t* writable_row(int y) {
        if (rows_.empty()) rows_.resize(static_cast<std::size_t>(height_));
        auto& r = rows_[static_cast<std::size_t>(y)];
        if (!r) r = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(row_bytes_));
        return r.get();
    }
    static int shift(int x) { return (x % 2 == 0) ? 4 : 0; }
    // The set bits of byte i of a raster row, one dot each.
    template <typename Row>
    void mark_bits(unsigned byte, int i, int x0, int step, std::uint8_t nibble, Row& row_bytes) {
        while (byte != 0) {
            const int bit = std::countl_zero(static_cast<std::uint8_t>(byte));
            byte &= ~(0x80u >> bit);
            const int x = x0 + (i * 8 + bit) * step;
            if (x < 0 || x >= width_) {
                ++off_sheet_;
                continue;
            }
            row_bytes()[x / 2] |= static_cast<std::uint8_t>(nibble << shift(x));
        }
    }
    // Two neighbouring dots (bits 1 and 0 of the index) as the sheet byte they fill.
    static constexpr std::uint8_t PAIRS[4] = {0x00, 0x0F, 0xF0, 0xFF};
    // The first `n` bits of a byte, most significant first (all of them for n >= 8).
    static unsigned head_bits(int n) { return n >= 8 ? 0xFFu : (0xFF00u >> n) & 0xFFu; }
    int width_;
    int height_;
    int row_bytes_;
    std::uint64_t off_sheet_ = 0;
    std::vector<std::unique_ptr<std::uint8_t[]>> rows_;  // empty until the first dot
    mutable std::vector<std::uint8_t> zero_row_;
};

}  // namespace printer
