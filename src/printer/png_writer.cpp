// SPDX-License-Identifier: MIT
#include "printer/png_writer.h"

#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/files.h"

namespace printer {

namespace {

// Bits into bytes, least significant first, as deflate packs them.
class BitWriter {
  public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void put(std::uint32_t bits, int count) {
        acc_ |= static_cast<std::uint64_t>(bits) << used_;
        used_ += count;
        while (used_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(acc_));
            acc_ >>= 8;
            used_ -= 8;
        }
    }
    // Huffman codes go most significant bit first.
    void code(std::uint32_t code, int length) {
        std::uint32_t reversed = 0;
        for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
        put(reversed, length);
    }
    void align() {
        if (used_ > 0) put(0, 8 - used_);
    }

  private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t acc_ = 0;
    int used_ = 0;
};

// The Huffman codes of a block of zeros, made once: the copy of 258 at distance 1 in one bit
// each and its distance in one more, the literal 0 and the end of block in five, the other
// lengths (227 to 257 and below, for a run's remainder) in six. Canonical codes by length, as
// deflate defines them.
struct ZerosCodes {
    std::array<std::uint8_t, 286> length{};
    std::array<std::uint16_t, 286> code{};
    ZerosCodes() {
        length[0] = 5;
        length[256] = 5;
        for (int s = 257; s <= 284; ++s) length[static_cast<std::size_t>(s)] = 6;
        length[285] = 1;
        std::array<int, 16> count{}, next{};
        for (std::uint8_t l : length) ++count[l];
        count[0] = 0;
        for (int bits = 1, c = 0; bits < 16; ++bits) {
            c = (c + count[static_cast<std::size_t>(bits - 1)]) << 1;
            next[static_cast<std::size_t>(bits)] = c;
        }
        for (std::size_t s = 0; s < length.size(); ++s)
            if (length[s] != 0) code[s] = static_cast<std::uint16_t>(next[length[s]]++);
    }
};

// Deflate's length codes 257-284: the base length of each, and its extra bits.
constexpr std::uint16_t LENGTH_BASE[] = {3,  4,  5,  6,   7,   8,   9,   10, 11, 13,
                                         15, 17, 19, 23,  27,  31,  35,  43, 51, 59,
                                         67, 83, 99, 115, 131, 163, 195, 227};
constexpr std::uint8_t LENGTH_EXTRA[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                         2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// The dynamic block's header for those codes: HLIT 286, HDIST 1, and the code lengths, coded
// with the code-length code of lengths 2 (symbols 5, 6, 16) and 3 (1, 18).
void zeros_header(BitWriter& w) {
    w.put(0b100, 3);  // BFINAL 0, BTYPE 10: dynamic Huffman
    w.put(286 - 257, 5);
    w.put(1 - 1, 5);
    // Code-length code lengths in deflate's order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1.
    constexpr std::uint8_t ORDER_LENGTHS[] = {2, 0, 3, 0, 0, 0, 0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3};
    w.put(sizeof ORDER_LENGTHS - 4, 4);
    for (std::uint8_t l : ORDER_LENGTHS) w.put(l, 3);
    // The canonical code-length codes of those lengths.
    struct CodeLengthCode {
        int symbol;
        std::uint32_t code;
        int length;
    };
    constexpr CodeLengthCode CODES[] = {
        {5, 0b00, 2}, {6, 0b01, 2}, {16, 0b10, 2}, {1, 0b110, 3}, {18, 0b111, 3}};
    auto cl = [&](int symbol) {
        for (const CodeLengthCode& c : CODES)
            if (c.symbol == symbol) w.code(c.code, c.length);
    };
    cl(5);  // literal 0
    cl(18);
    w.put(138 - 11, 7);  // literals 1-138 unused
    cl(18);
    w.put(117 - 11, 7);               // literals 139-255 unused
    cl(5);                            // end of block
    cl(6);                            // length code 257
    for (int left = 27; left > 0;) {  // 258-284: 27 more sixes, repeated
        const int n = std::min(left, 6);
        cl(16);
        w.put(static_cast<std::uint32_t>(n - 3), 2);
        left -= n;
    }
    cl(1);  // length code 285
    cl(1);  // distance code 0
}

// `count` zero bytes as one dynamic-Huffman deflate block (a literal 0, then copies at distance 1,
// two bits each 258 bytes), byte-aligned after it with an empty stored block, so that zlib's next
// output, which starts on a byte, follows it: the blank rows of a page cost no compressor time.
void deflate_zeros(std::size_t count, std::vector<std::uint8_t>& out) {
    static const ZerosCodes codes;
    BitWriter w(out);
    zeros_header(w);
    auto symbol = [&](int s) {
        w.code(codes.code[static_cast<std::size_t>(s)], codes.length[static_cast<std::size_t>(s)]);
    };
    symbol(0);
    std::size_t left = count - 1;
    for (; left >= 258; left -= 258) {
        symbol(285);
        w.code(0, 1);  // distance 1
    }
    if (left >= 3) {
        int c = 27;
        while (LENGTH_BASE[c] > left) --c;
        symbol(257 + c);
        w.put(static_cast<std::uint32_t>(left - LENGTH_BASE[c]), LENGTH_EXTRA[c]);
        w.code(0, 1);
        left = 0;
    }
    for (; left > 0; --left) symbol(0);
    symbol(256);
    w.put(0, 3);  // an empty stored block: BFINAL 0, BTYPE 00, then aligned LEN and NLEN
    w.align();
    for (std::uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) out.push_back(b);
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
           std::size_t size) {
    put32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    put32(out,
          static_cast<std::uint32_t>(::crc32(0, out.data() + start, static_cast<uInt>(size + 4))));
}

}  // namespace

std::optional<std::string> encode_sheet_png(const Sheet& sheet, std::vector<std::uint8_t>& png) {
    const int width = sheet.width(), height = sheet.height();
    const std::size_t row_bytes = static_cast<std::size_t>(sheet.row_bytes());
    const std::size_t line = row_bytes + 1;  // the filter byte (0: none) and the row
    // The zlib stream: its header, deflate blocks (zlib's level 1 for rows with ink, blocks of
    // zeros for the blank rows), an empty final block, the Adler-32 of the filtered rows.
    std::vector<std::uint8_t> idat = {0x78, 0x01};
    z_stream z{};
    if (::deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::string("zlib could not start");
    std::vector<std::uint8_t> inked;  // a run of rows with ink, filtered, for zlib
    std::vector<std::uint8_t> buffer(64 * 1024);
    uLong adler = ::adler32(0, nullptr, 0);
    bool failed = false;
    auto compress_inked = [&] {
        if (inked.empty()) return;
        adler = ::adler32(adler, inked.data(), static_cast<uInt>(inked.size()));
        z.next_in = inked.data();
        z.avail_in = static_cast<uInt>(inked.size());
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            // A full flush: what follows never refers back past the blocks of zeros put after it.
            if (::deflate(&z, Z_FULL_FLUSH) == Z_STREAM_ERROR) failed = true;
            idat.insert(idat.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0 && !failed);
        inked.clear();
    };
    std::size_t blank_rows = 0;
    auto emit_blank = [&] {
        if (blank_rows == 0) return;
        const std::size_t zeros = blank_rows * line;
        deflate_zeros(zeros, idat);
        // Zeros leave the first sum as it is and add it to the second once a byte.
        const uLong s1 = adler & 0xFFFF, s2 = (adler >> 16) & 0xFFFF;
        adler = ((s2 + s1 * (zeros % 65521)) % 65521) << 16 | s1;
        blank_rows = 0;
    };
    for (int y = 0; y < height && !failed; ++y) {
        const std::uint8_t* row = sheet.blank() ? nullptr : sheet.row(y);
        const bool blank = row == nullptr || sheet.row_is_blank(y);
        if (blank) {
            compress_inked();
            ++blank_rows;
            continue;
        }
        emit_blank();
        inked.push_back(0);
        inked.insert(inked.end(), row, row + row_bytes);
        if (inked.size() >= 256 * 1024) compress_inked();
    }
    compress_inked();
    emit_blank();
    ::deflateEnd(&z);
    if (failed) return std::string("zlib failed");
    for (std::uint8_t b : {0x01, 0x00, 0x00, 0xFF, 0xFF}) idat.push_back(b);  // final, empty
    put32(idat, static_cast<std::uint32_t>(adler));

    static constexpr std::uint8_t SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.assign(std::begin(SIGNATURE), std::end(SIGNATURE));
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, static_cast<std::uint32_t>(width));
    put32(ihdr, static_cast<std::uint32_t>(height));
    for (std::uint8_t b : {4, 3, 0, 0, 0}) ihdr.push_back(b);  // 4 bits, palette, no interlace
    chunk(png, "IHDR", ihdr.data(), ihdr.size());
    // Subtractive mixing: cyan takes red away, magenta green, yellow blue; black takes all.
    std::array<std::uint8_t, 48> palette{};
    for (int i = 0; i < 16; ++i) {
        const bool k = i & BLACK;
        palette[static_cast<std::size_t>(i * 3)] = (k || (i & CYAN)) ? 0 : 255;
        palette[static_cast<std::size_t>(i * 3 + 1)] = (k || (i & MAGENTA)) ? 0 : 255;
        palette[static_cast<std::size_t>(i * 3 + 2)] = (k || (i & YELLOW)) ? 0 : 255;
    }
    chunk(png, "PLTE", palette.data(), palette.size());
    std::vector<std::uint8_t> phys;
    const std::uint32_t ppm = DOTS_PER_INCH * 10000 / 254;
    put32(phys, ppm);
    put32(phys, ppm);
    phys.push_back(1);  // per metre
    chunk(png, "pHYs", phys.data(), phys.size());
    chunk(png, "IDAT", idat.data(), idat.size());
    chunk(png, "IEND", nullptr, 0);
    return std::nullopt;
}

std::optional<std::string> write_sheet_png(const Sheet& sheet, const std::string& path,
                                           bool* name_taken) {
    // Written under a temporary name and linked into place: a failed write leaves no partial
    // PNG, and link() never replaces a file that is there.
    if (name_taken) *name_taken = false;
    std::vector<std::uint8_t> png;
    if (auto e = encode_sheet_png(sheet, png)) return "cannot write page " + path + ": " + *e;
    bool exists = false;
    const int err = io::write_new_file(path, png.data(), png.size(), 0, exists);
    if (err == 0) return std::nullopt;
    if (exists && name_taken) *name_taken = true;
    return "cannot write page " + path + ": " +
           (exists ? std::string("it exists now")
                   : std::string("write error: ") + std::strerror(err));
}

}  // namespace printer
