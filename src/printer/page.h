// SPDX-License-Identifier: MIT
// The page renderer: the printer's print position, line spacing, bands, text and its own items
// on the sheet; a form feed ends the page, which the page files then write as a PNG.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "printer/interpreter.h"
#include "printer/page_files.h"
#include "printer/sheet.h"

namespace printer {

class PageRenderer {
  public:
    PageRenderer();
    ~PageRenderer();
    PageRenderer(const PageRenderer&) = delete;
    PageRenderer& operator=(const PageRenderer&) = delete;

    // Where finished pages go (see PageFiles); empty: kept in memory only.
    void set_pages_directory(std::string dir) { files_.set_directory(std::move(dir)); }
    void set_page_file_mode(unsigned mode) { files_.set_file_mode(mode); }
    // The size of the sheets from the next one on.
    void set_sheet_size(int width, int height);
    // The mechanical Bi-D error of this printer: return passes land shifted by (value - error).
    void set_bidi_value(int value) { bidi_value_ = value; }
    void set_mechanical_bidi_error(int error) { mechanical_bidi_error_ = error; }

    void initialize();
    void line_spacing(int dots) { line_spacing_ = dots; }
    void unit(int units_3600) { unit_3600_ = units_3600; }
    void direction(bool unidirectional);
    void band(const BandHeader& header, std::span<const std::uint8_t> data);
    void vertical_move(int units);
    void carriage_return() { x_ = 0; }
    void line_feed();
    void text(char c);
    void text(const std::string& s) {
        for (char c : s) text(c);
    }
    void nozzle_check();
    void head_id_item(const std::string& head_id);
    // Ejects the sheet (a form feed). A sheet with ink on it is written as a PNG and announced
    // to the eject observer; a blank one is not written.
    void form_feed();
    // Called for each sheet written or that could not be: the PNG's path, or why not.
    void on_eject(std::function<void(const std::string& path, const std::string& error)> f) {
        files_.on_written(std::move(f));
    }
    // Pages written by a thread of their own (see PageFiles).
    void set_background_writer(bool on) { files_.set_background_writer(on); }
    // Announces the pages the writer has finished since the last call.
    void deliver_written_pages() { files_.deliver_written_pages(); }
    // Waits until every page handed over is written, and announces them.
    void wait_for_pages() { files_.wait_for_pages(); }

    const Sheet& sheet() const { return sheet_; }
    // A sheet with ink on it that no form feed has put out yet: how far down it is printed, in
    // lines of 1/6 inch (at least 1); 0 for a blank sheet.
    int held_lines() const { return sheet_.blank() ? 0 : std::max(1, y_ / DEFAULT_LINE_SPACING); }
    // The last page that a form feed ended, kept for tests; a session that only writes its pages
    // turns this off, so that one sheet is in memory at a time.
    const Sheet* last_page() const { return last_page_.get(); }
    void keep_last_page(bool on) { keep_last_page_ = on; }
    int pages_finished() const { return pages_finished_; }
    // Dots of every sheet so far that fell outside it: what the paper model lost.
    std::uint64_t dots_off_sheet() const { return off_sheet_before_ + sheet_.off_sheet(); }

  private:
    // Moves a print position, kept within reach of the sheet so that no input can overflow it.
    static void advance(int& position, long long delta);
    // Before something `extent` dots high is printed at the present line: a sheet it does not fit
    // on is ejected, and it goes at the top of the next one.
    void make_room(int extent);
    // After the paper moved: past the printable length, the sheet is ejected.
    void after_paper_move();
    int printable_height() const { return std::max(1, sheet_height_ - TOP_MARGIN - BOTTOM_MARGIN); }

    int sheet_width_ = PAGE_WIDTH;
    int sheet_height_ = PAGE_HEIGHT;
    Sheet sheet_;
    std::unique_ptr<Sheet> last_page_;
    bool keep_last_page_ = true;
    PageFiles files_;
    bool caption_problem_said_ = false;
    int pages_finished_ = 0;
    std::uint64_t off_sheet_before_ = 0;
    int x_ = 0;  // dots from the left margin
    int y_ = 0;  // dots from the top margin
    int line_spacing_ = DEFAULT_LINE_SPACING;
    int unit_3600_ = 10;
    bool unidirectional_ = false;
    int pass_ = 0;  // bands printed since the direction was set: odd ones are return passes
    int bidi_value_ = 0;
    int mechanical_bidi_error_ = 0;
};

}  // namespace printer
