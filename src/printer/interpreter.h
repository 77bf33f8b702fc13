// SPDX-License-Identifier: MIT
// The printer's command interpreter: a resumable byte-at-a-time parser of everything that comes
// forward (initialise, the identification request, remote mode and its two-letter commands, the
// ESC "|" service frames, the raster graphics commands with run-length decoding, text).
// What it parses goes to a sink; what it cannot parse goes to the sink's log, never to a crash.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace printer {

struct BandHeader {
    int compression;     // 0 raw, 1 run-length
    int vertical_pitch;  // 1/3600 inch
    int horizontal_pitch;
    int rows;
    int dots;  // per row
    int bytes_per_row() const { return (dots + 7) / 8; }
};

class InterpreterSink {
  public:
    virtual ~InterpreterSink() = default;
    virtual void initialize() {}
    virtual void identification_request() {}
    virtual void remote_mode(bool /*on*/) {}
    virtual void remote_command(std::string_view /*name*/,
                                std::span<const std::uint8_t> /*params*/) {}
    virtual void eeprom_write(std::uint8_t /*address*/, std::uint8_t /*value*/) {}
    virtual void eeprom_read_request(std::uint8_t /*address*/) {}
    virtual void bid_write(std::uint8_t /*mode*/, int /*value*/) {}
    virtual void motor_drive(char /*motor*/, std::span<const std::uint8_t> /*params*/) {}
    virtual void service_frame(std::string_view /*name*/,
                               std::span<const std::uint8_t> /*params*/) {}
    virtual void line_spacing(int /*units_360*/) {}
    virtual void graphics_mode() {}
    virtual void unit(int /*units_3600*/) {}
    virtual void direction(bool /*unidirectional*/) {}
    virtual void band(const BandHeader& /*header*/, std::span<const std::uint8_t> /*data*/) {}
    virtual void vertical_move(int /*units*/) {}
    virtual void carriage_return() {}
    virtual void line_feed() {}
    virtual void form_feed() {}
    virtual void text(char /*c*/) {}
    // A command completed: a short description for the trace.
    virtual void completed(std::string_view /*description*/) {}
    virtual void log(std::string_view /*message*/) {}
    // Whether the descriptions and the log are kept: the texts are built only then, so that a
    // byte costs no more than its parsing where no one reads them.
    virtual bool keeps_descriptions() const { return true; }
    virtual bool keeps_log() const { return true; }
};

class Interpreter {
  public:
    explicit Interpreter(InterpreterSink& sink) : sink_(sink) {}
    void feed(std::uint8_t byte);
    void feed(std::span<const std::uint8_t> bytes) {
        for (auto b : bytes) feed(b);
    }
    // How many of the next `available` bytes are band data that is only stored (raw data, or a
    // literal of run-length data): they may be handed over at once with feed_plain, as feed
    // would take them one by one.
    std::size_t plain_data(std::size_t available) const {
        if (state_ != State::BandData) return 0;
        if (band_.compression == 0) return std::min(available, band_size_ - band_data_.size());
        return std::min(available, static_cast<std::size_t>(literal_left_));
    }
    void feed_plain(std::span<const std::uint8_t> bytes);
    // Feeds bytes until all are taken or the sink holds the stream with hold() (a byte's
    // command made the printer wait); returns how many were taken.
    std::size_t feed_until_held(std::span<const std::uint8_t> bytes);
    void hold() { held_ = true; }
    bool remote_mode() const { return remote_; }
    // Drops any command under way and leaves remote mode: an interface reset.
    void reset();
    // No command is under way: the last byte fed ended one, or text.
    bool between_commands() const { return state_ == State::Text; }

    // Limits of what one command may carry.
    static constexpr std::size_t MAX_PARAMETERS = 64;
    static constexpr std::size_t MAX_BAND_BYTES = 64 * 1024;
    static constexpr std::size_t MAX_PACKET_LINE = 64;

  private:
    template <class Text>
    void describe(Text text) {
        if (sink_.keeps_descriptions()) sink_.completed(text());
    }
    template <class Text>
    void note(Text text) {
        if (sink_.keeps_log()) sink_.log(text());
    }

    enum class State {
        Text,
        Escape,       // ESC seen
        EscapeParen,  // ESC "(" seen: the letter follows
        Collect,      // a fixed number of bytes for the command in `command_`
        PacketLine,   // ESC 01: up to LF
        BandData,     // run-length or raw band data
        RemoteName,   // remote mode: two letters, or ESC 00 00 00
    };
    enum class Command {
        LineSpacing,  // ESC "+" n
        Direction,    // ESC "U" n
        ParenLength,  // ESC "(" letter: two length bytes
        ParenData,    // ... and the data
        FrameHeader,  // ESC "|": six more template bytes
        FrameParams,
        BandHeader,  // ESC ".": six bytes
        RemoteLength,
        RemoteParams,
        RemoteExit,  // ESC in remote mode: three bytes 00
    };

    void collect(Command c, std::size_t count);
    void command_complete();
    void escape(std::uint8_t b);
    void text_byte(std::uint8_t b);
    void paren_command();
    void frame_header_complete();
    void frame_complete();
    void remote_command_complete();
    void band_byte(std::uint8_t b);
    void band_complete();

    InterpreterSink& sink_;
    State state_ = State::Text;
    Command command_ = Command::LineSpacing;
    std::size_t needed_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::uint8_t frame_[8] = {};
    std::uint8_t paren_letter_ = 0;
    char remote_name_[2] = {};
    bool remote_ = false;
    // Band decoding.
    BandHeader band_{};
    bool held_ = false;
    std::vector<std::uint8_t> band_data_;
    std::size_t band_size_ = 0;
    int run_control_ = -1;  // -1: the next byte is a control byte
    int literal_left_ = 0;
    bool band_overflowed_ = false;
};

}  // namespace printer
