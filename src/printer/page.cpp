#include "printer/page.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include "printer/files.h"
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace printer {

namespace {

// The captions' face: DejaVu Sans Mono where it is installed, else the monospaced face that
// fontconfig picks for it. Every character is placed at 10 cpi whatever the face's advance.
constexpr const char* FONT_PATTERN = "DejaVu Sans Mono:spacing=mono";
constexpr int FONT_PIXEL_HEIGHT = 60;  // DejaVu Sans Mono advances 0.6 em: 36 dots, 10 cpi
constexpr int BASELINE_OFFSET = 46;    // from the top of the text line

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

  private:
    CaptionGlyphs() {
        std::string error;
        Font font(find_caption_font(error));
        if (!font.ok()) return;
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
};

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

std::optional<std::string> check_caption_font() {
    std::string error;
    const std::string path = find_caption_font(error);
    if (path.empty()) return error;
    Font font(path);
    if (!font.ok()) return "the caption font " + path + " cannot be loaded with FreeType";
    return std::nullopt;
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
    const int row_step = h.vertical_pitch > 0 ? h.vertical_pitch / 10 : 1;
    const int dot_step = h.horizontal_pitch > 0 ? h.horizontal_pitch / 10 : 1;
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
        CaptionGlyphs::get().draw(sheet_, LEFT_MARGIN + x_, TOP_MARGIN + y_ + BASELINE_OFFSET, c);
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

void PageRenderer::set_pages_directory(std::string dir) {
    directory_ = std::move(dir);
    constexpr unsigned STALE_PAGE_TEMPORARY_S = 60;
    if (!directory_.empty()) remove_stale_temporaries(directory_, ".page-", STALE_PAGE_TEMPORARY_S);
}

std::string PageRenderer::next_page_path(std::string& error) {
    // Bounded, and only "no such file" means free: a directory that cannot be searched, or a
    // name too long, ends the search with its reason.
    constexpr int LAST_PAGE_NUMBER = 99999;
    while (next_page_number_ <= LAST_PAGE_NUMBER) {
        char name[32];
        std::snprintf(name, sizeof name, "page-%04d.png", next_page_number_);
        std::string path = directory_ + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            ++next_page_number_;
            continue;
        }
        if (errno == ENOENT) return path;
        error = "cannot use pages directory " + directory_ + ": " + std::strerror(errno);
        return {};
    }
    error = "no free page name left in " + directory_;
    return {};
}

// The background writer: one thread, one sheet at a time, results collected for the renderer's
// thread to announce.
class PageRenderer::Writer {
  public:
    explicit Writer(PageRenderer& pages) : pages_(pages), thread_([this] { run(); }) {}
    ~Writer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // Hands a sheet over, once the one before it is written.
    void submit(Sheet sheet) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !job_; });
        job_ = std::move(sheet);
        changed_.notify_all();
    }
    void wait_idle() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !job_; });
    }
    std::vector<std::pair<std::string, std::string>> take_done() {
        if (!has_done_.load(std::memory_order_acquire)) return {};
        std::lock_guard lock(mutex_);
        has_done_.store(false, std::memory_order_relaxed);
        return std::exchange(done_, {});
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || job_; });
            if (!job_) return;
            lock.unlock();
            std::string path, error;
            pages_.write_page(*job_, path, error);  // the page numbers are the writer's alone
            lock.lock();
            done_.emplace_back(path, error);
            has_done_.store(true, std::memory_order_release);
            job_.reset();
            changed_.notify_all();
        }
    }

    PageRenderer& pages_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Sheet> job_;
    std::vector<std::pair<std::string, std::string>> done_;
    std::atomic<bool> has_done_{false};  // a cheap look before the lock, on every status read
    bool stop_ = false;
    std::thread thread_;  // last: it starts once everything it uses stands
};

void PageRenderer::set_background_writer(bool on) {
    if (on && !writer_) writer_ = std::make_unique<Writer>(*this);
    if (!on && writer_) {
        wait_for_pages();
        writer_.reset();
    }
}

void PageRenderer::deliver_written_pages() {
    if (!writer_) return;
    for (const auto& [path, error] : writer_->take_done()) {
        if (on_eject_ && (!path.empty() || !error.empty())) on_eject_(path, error);
    }
}

void PageRenderer::wait_for_pages() {
    if (!writer_) return;
    writer_->wait_idle();
    deliver_written_pages();
}

void PageRenderer::write_page(const Sheet& sheet, std::string& path, std::string& error) {
    // A name taken meanwhile by someone else is skipped; nothing is ever overwritten.
    constexpr int ATTEMPTS = 16;
    for (int attempt = 0; attempt < ATTEMPTS && error.empty(); ++attempt) {
        path = next_page_path(error);
        if (path.empty()) break;
        bool taken = false;
        if (auto e = write_sheet_png(sheet, path, &taken)) {
            path.clear();
            if (!taken) error = *e;
        } else {
            ++next_page_number_;
            break;
        }
    }
}

void PageRenderer::form_feed() {
    std::string path, error;
    const bool had_ink = !sheet_.blank();
    const bool written = !directory_.empty() && had_ink;
    if (written && !writer_) write_page(sheet_, path, error);
    off_sheet_before_ += sheet_.off_sheet();
    if (had_ink) {
        if (writer_ && written) {
            if (keep_last_page_) last_page_ = std::make_unique<Sheet>(sheet_.copy());
            writer_->submit(std::move(sheet_));
        } else if (keep_last_page_) {
            last_page_ = std::make_unique<Sheet>(std::move(sheet_));
        }
        ++pages_finished_;
    }
    sheet_ = Sheet(sheet_width_, sheet_height_);
    x_ = 0;
    y_ = 0;
    if (writer_) {
        deliver_written_pages();
    } else if (had_ink && on_eject_ && (!path.empty() || !error.empty())) {
        on_eject_(path, error);
    }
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
