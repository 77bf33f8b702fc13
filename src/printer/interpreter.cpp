// SPDX-License-Identifier: MIT
#include "printer/interpreter.h"

#include <algorithm>

#include "io/trace.h"

namespace printer {

namespace {

constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t LF = 0x0A;
constexpr std::uint8_t FF = 0x0C;
constexpr int FRAME_TEMPLATE_BYTES = 3;  // counted by the length field from offset 5
constexpr std::uint8_t REMOTE_SIGNATURE[8] = {0x00, 'R', 'E', 'M', 'O', 'T', 'E', '1'};
constexpr std::string_view IDENTIFICATION_REQUEST = "@TVX ID\r\n";

// The service frames by command code, ones' complement and sub-code (template offsets 5-7).
struct FrameKind {
    std::uint8_t code, complement, sub;
    const char* name;
    int parameters;  // what the firmware takes; -1: as the length field says
};
// A frame is recognised by comparing three bytes with this table, not by computing the complement:
// the first row is 03 00 00, where a computed complement would be FC. The names are also keys,
// since frame_complete() chooses its action by comparing them, so a renamed row must be renamed
// there too.
constexpr FrameKind FRAME_KINDS[] = {
    {0x03, 0x00, 0x00, "Bi-d write", -1},
    {0x02, 0xFD, 0x01, "Print EEPROM data", -1},
    {0x03, 0xFC, 0x81, "Write EEPROM data", -1},
    {0x06, 0xF9, 0x03, "CR motor drive", -1},
    // The firmware takes three parameters; the length field reads one more than follows.
    {0x07, 0xF8, 0x83, "PF motor drive", 3},
    {0x08, 0xF7, 0x04, "Wasting time", -1},
    {0x21, 0xDE, 0x11, "Reply EEPROM data", -1},
    {0x22, 0xDD, 0x11, "Ink flushing", -1},
};

// Takes the whole eight-byte template, so f[5] to f[7] must be filled. Returns nullptr when no row
// matches, and both callers test for that.
const FrameKind* find_frame(const std::uint8_t* f) {
    for (const FrameKind& k : FRAME_KINDS) {
        if (f[5] == k.code && f[6] == k.complement && f[7] == k.sub) return &k;
    }
    return nullptr;
}

}  // namespace

// The sink is not told, not even when this ends remote mode. The band header, band size and frame
// template keep their old values because the next command of each kind writes them before they are
// read. held_ is left alone too, as feed_until_held() clears it on entry.
void Interpreter::reset() {
    state_ = State::Text;
    remote_ = false;
    needed_ = 0;
    buffer_.clear();
    band_data_.clear();
    run_control_ = -1;
    literal_left_ = 0;
    band_overflowed_ = false;
}

// Clears the buffer, so a caller must have read its length bytes out of it first. Commands that
// come in stages call this again from command_complete() with the next stage.
void Interpreter::collect(Command c, std::size_t count) {
    command_ = c;
    needed_ = count;
    buffer_.clear();
    state_ = State::Collect;
    // With no bytes to wait for, the command must finish here. Otherwise the next byte of the
    // stream, which belongs to the following command, would be taken as its data.
    if (count == 0) command_complete();
}

// Each byte goes to the handler of the current state. Fixed-size pieces gather in buffer_ through
// collect() and end in command_complete(), which either calls the sink or starts the next piece.
// Since all progress is kept in members, a command may be split anywhere between calls.
void Interpreter::feed(std::uint8_t b) {
    switch (state_) {
        case State::Text:
            if (remote_) {
                state_ = State::RemoteName;
                buffer_.clear();
                // The byte that starts a remote command is already part of its name, so it is fed
                // again in the new state. This recurses once at most, because state_ is no longer
                // Text.
                feed(b);
            } else if (b == ESC) {
                state_ = State::Escape;
            } else {
                text_byte(b);
            }
            break;
        case State::Escape:
            escape(b);
            break;
        case State::EscapeParen:
            paren_letter_ = b;
            collect(Command::ParenLength, 2);
            break;
        case State::Collect:
            buffer_.push_back(b);
            if (buffer_.size() >= needed_) command_complete();
            break;
        case State::PacketLine:
            buffer_.push_back(b);
            // The LF is stored before the test, so the line compared below includes its CR and LF.
            // A line without LF ends at MAX_PACKET_LINE bytes, and what follows is parsed as
            // ordinary input.
            if (b == LF || buffer_.size() >= MAX_PACKET_LINE) {
                std::string_view line(reinterpret_cast<const char*>(buffer_.data()),
                                      buffer_.size());
                state_ = State::Text;
                if (line == IDENTIFICATION_REQUEST) {
                    sink_.completed("identification request");
                    sink_.identification_request();
                } else {
                    note([&] { return "unknown ESC 01 packet: " + io::hex_bytes(line); });
                }
            }
            break;
        case State::BandData:
            band_byte(b);
            break;
        case State::RemoteName:
            // ESC means the exit sequence only as the first byte of a name. As the second byte it
            // is taken as a letter.
            if (buffer_.empty() && b == ESC) {
                collect(Command::RemoteExit, 3);
                break;
            }
            buffer_.push_back(b);
            if (buffer_.size() == 2) {
                // The name is copied out because collect() clears buffer_ for the length bytes.
                remote_name_[0] = static_cast<char>(buffer_[0]);
                remote_name_[1] = static_cast<char>(buffer_[1]);
                collect(Command::RemoteLength, 2);
            }
            break;
    }
}

void Interpreter::text_byte(std::uint8_t b) {
    switch (b) {
        case CR:
            sink_.carriage_return();
            break;
        case LF:
            sink_.line_feed();
            break;
        case FF:
            sink_.form_feed();
            sink_.completed("form feed");
            break;
        // NUL bytes are dropped without a log entry, unlike the other control bytes that have no
        // case here.
        case 0x00:
            break;
        default:
            if (b >= 0x20 && b < 0x7F) {
                sink_.text(static_cast<char>(b));
            } else {
                note([&] { return "control byte " + io::hex_byte(b) + " ignored"; });
            }
    }
}

void Interpreter::escape(std::uint8_t b) {
    // Text is the default outcome, which covers unknown commands and those complete in one byte.
    // The cases that need more bytes set another state afterwards.
    state_ = State::Text;
    switch (b) {
        case '@':
            remote_ = false;
            sink_.initialize();
            sink_.completed("initialise");
            break;
        case 0x01:
            buffer_.clear();
            state_ = State::PacketLine;
            break;
        case '(':
            state_ = State::EscapeParen;
            break;
        case '|':
            // The two bytes already consumed are put back at the front, so that offsets into
            // frame_ count from the ESC.
            frame_[0] = ESC;
            frame_[1] = '|';
            collect(Command::FrameHeader, 6);
            break;
        case '+':
            collect(Command::LineSpacing, 1);
            break;
        case 'U':
            collect(Command::Direction, 1);
            break;
        case '.':
            collect(Command::BandHeader, 6);
            break;
        default:
            note([&] { return "unknown command ESC " + io::hex_byte(b); });
    }
}

// Runs when collect() has its bytes. The state returns to Text before the switch so that a case
// which needs more data can override it, and so that between_commands() is already true when the
// sink is called.
void Interpreter::command_complete() {
    state_ = State::Text;
    switch (command_) {
        case Command::LineSpacing:
            sink_.line_spacing(buffer_[0]);
            describe([&] { return "line spacing " + std::to_string(buffer_[0]) + "/360 inch"; });
            break;
        case Command::Direction:
            sink_.direction(buffer_[0] != 0);
            describe(
                [&] { return buffer_[0] ? "unidirectional printing" : "bidirectional printing"; });
            break;
        case Command::ParenLength: {
            // The length is sent low byte first: 08 00 is 8, and 01 01 is 257, over the limit. A
            // length of exactly MAX_PARAMETERS is accepted.
            std::size_t length = buffer_[0] | (buffer_[1] << 8);
            if (length > MAX_PARAMETERS) {
                note([&] {
                    return "ESC ( " + io::hex_byte(paren_letter_) + " length " +
                           std::to_string(length) + " too long; ignored";
                });
                break;
            }
            collect(Command::ParenData, length);
            break;
        }
        case Command::ParenData:
            paren_command();
            break;
        case Command::FrameHeader:
            // The six bytes fill offsets 2 to 7: the length at 2 and 3, a byte that must be 00 at
            // 4, then the code, complement and sub-code.
            for (int i = 0; i < 6; ++i) frame_[2 + i] = buffer_[i];
            frame_header_complete();
            break;
        case Command::FrameParams:
            frame_complete();
            break;
        case Command::BandHeader: {
            band_ = BandHeader{buffer_[0], buffer_[1], buffer_[2], buffer_[3],
                               buffer_[4] | (buffer_[5] << 8)};
            // Rows are padded to whole bytes. With 24 rows of 361 dots, a row takes (361 + 7) / 8
            // = 46 bytes and the band 1104. This is the decoded size, which for run-length data
            // differs from the number of bytes sent.
            band_size_ = static_cast<std::size_t>(band_.rows) * band_.bytes_per_row();
            if (band_size_ > MAX_BAND_BYTES || (band_.compression != 0 && band_.compression != 1)) {
                note([&] {
                    return "band header not supported: compression " +
                           std::to_string(band_.compression) + ", " + std::to_string(band_size_) +
                           " bytes";
                });
                break;
            }
            // The decoder state is set afresh for each band, so an overflow or a run in the
            // previous one cannot carry over.
            band_data_.clear();
            run_control_ = -1;
            literal_left_ = 0;
            band_overflowed_ = false;
            state_ = State::BandData;
            // A band with no rows or no dots has no data bytes, so it completes now instead of
            // taking the next command's first byte.
            if (band_size_ == 0) band_complete();
            break;
        }
        case Command::RemoteLength: {
            std::size_t length = buffer_[0] | (buffer_[1] << 8);
            if (length > MAX_PARAMETERS) {
                note([&] {
                    return std::string("remote command ") + remote_name_[0] + remote_name_[1] +
                           " length " + std::to_string(length) + " too long; ignored";
                });
                break;
            }
            collect(Command::RemoteParams, length);
            break;
        }
        case Command::RemoteParams:
            remote_command_complete();
            break;
        case Command::RemoteExit:
            // On any other three bytes the interpreter stays in remote mode, and the next byte
            // starts a new remote name.
            if (buffer_[0] == 0 && buffer_[1] == 0 && buffer_[2] == 0) {
                remote_ = false;
                sink_.remote_mode(false);
                sink_.completed("leave remote mode");
            } else {
                note([&] {
                    return "malformed remote mode exit ESC " +
                           io::hex_bytes({reinterpret_cast<const char*>(buffer_.data()), 3});
                });
            }
            break;
    }
}

void Interpreter::paren_command() {
    const std::size_t n = buffer_.size();
    // Reads a little-endian word at offset i, or gives -1 if the data ends before its second byte.
    // A real word is 0 to 65535, so -1 cannot be mistaken for one.
    auto word = [&](std::size_t i) { return i + 1 < n ? buffer_[i] | (buffer_[i + 1] << 8) : -1; };
    switch (paren_letter_) {
        case 'R':
            // The size is checked first because std::equal reads as many signature bytes as the
            // buffer holds and would run past the array on longer data.
            if (n == sizeof REMOTE_SIGNATURE &&
                std::equal(buffer_.begin(), buffer_.end(), REMOTE_SIGNATURE)) {
                remote_ = true;
                sink_.remote_mode(true);
                sink_.completed("enter remote mode");
            } else {
                note([&] {
                    return "ESC ( R with an unknown signature: " +
                           io::hex_bytes({reinterpret_cast<const char*>(buffer_.data()), n});
                });
            }
            return;
        case 'G':
            sink_.graphics_mode();
            sink_.completed("graphics mode");
            return;
        case 'U':
            // A zero or absent unit is kept from the sink, which therefore receives 1 to 255.
            // Further data bytes are ignored.
            if (n >= 1 && buffer_[0] != 0) {
                sink_.unit(buffer_[0]);
                describe([&] { return "unit " + std::to_string(buffer_[0]) + "/3600 inch"; });
            } else {
                sink_.log("ESC ( U without a unit");
            }
            return;
        case 'v':
            if (n == 2 && word(0) >= 0) {
                // The sink gets a signed distance: FE FF is the word 65534, passed on as -2.
                sink_.vertical_move(static_cast<std::int16_t>(word(0)));
                describe([&] { return "move down " + std::to_string(word(0)); });
            } else {
                note([&] { return "ESC ( v with " + std::to_string(n) + " parameter bytes"; });
            }
            return;
        default:
            note([&] { return "unknown command ESC ( " + io::hex_byte(paren_letter_); });
    }
}

// Works out how many parameter bytes follow the template. Unlike the other lengths here, this one
// is sent high byte first: 00 05 is 5, less the three template bytes it counts, which leaves 2
// parameters.
void Interpreter::frame_header_complete() {
    const int length = (frame_[2] << 8) | frame_[3];
    const FrameKind* kind = find_frame(frame_);
    int parameters = length - FRAME_TEMPLATE_BYTES;
    // A count fixed in the table wins over the length field. For the PF motor drive a field of 7
    // would give 4, and waiting for a fourth byte would swallow the start of the next command.
    if (kind != nullptr && kind->parameters >= 0) parameters = kind->parameters;
    // An unknown frame is logged but not abandoned: its parameters are still collected, then
    // dropped by frame_complete(), so they are not parsed as text.
    if (frame_[4] != 0x00 || kind == nullptr) {
        note([&] {
            return "unknown service frame " +
                   io::hex_bytes({reinterpret_cast<const char*>(frame_), sizeof frame_});
        });
    }
    // A length field below 3 makes the count negative, which must be caught before the cast to
    // size_t turns it into a huge number.
    if (parameters < 0 || parameters > static_cast<int>(MAX_PARAMETERS)) {
        note([&] {
            return "service frame length " + std::to_string(length) + " out of range; ignored";
        });
        return;
    }
    collect(Command::FrameParams, static_cast<std::size_t>(parameters));
}

void Interpreter::frame_complete() {
    const FrameKind* kind = find_frame(frame_);
    // The header stage has already logged such a frame, so it is dropped silently here.
    if (kind == nullptr || frame_[4] != 0x00) return;
    std::span<const std::uint8_t> p(buffer_);
    const std::string name = kind->name;
    // Checks for a minimum only: extra parameters are accepted and ignored. On too few it logs,
    // and the caller returns without calling the sink.
    auto need = [&](std::size_t count) {
        if (p.size() >= count) return true;
        note([&] { return name + " with " + std::to_string(p.size()) + " parameters"; });
        return false;
    };
    if (name == "Write EEPROM data") {
        if (!need(2)) return;
        sink_.eeprom_write(p[0], p[1]);
        describe([&] {
            return "Write EEPROM data [" + io::hex_byte(p[0]) + "] = " + io::hex_byte(p[1]);
        });
    } else if (name == "Reply EEPROM data") {
        if (!need(1)) return;
        sink_.eeprom_read_request(p[0]);
        describe([&] { return "Reply EEPROM data [" + io::hex_byte(p[0]) + "]"; });
    } else if (name == "Bi-d write") {
        if (!need(3)) return;
        // Low byte first and signed: FF FF after the mode byte gives -1.
        int value = static_cast<std::int16_t>(p[1] | (p[2] << 8));
        sink_.bid_write(p[0], value);
        describe([&] {
            return "Bi-d write mode " + std::to_string(p[0]) + " value " + std::to_string(value);
        });
    } else if (name == "CR motor drive" || name == "PF motor drive") {
        // The first letter of the name, 'C' or 'P', tells the sink which motor is meant. The
        // parameters go through unchecked in number, so the sink must look at the size of the
        // span.
        sink_.motor_drive(name[0], p);
        describe([&] {
            return name + " " + io::hex_bytes({reinterpret_cast<const char*>(p.data()), p.size()});
        });
    } else {
        // The remaining kinds of the table share this generic call, so a row added there arrives
        // here without further code.
        sink_.service_frame(name, p);
        sink_.completed(name);
    }
}

void Interpreter::remote_command_complete() {
    // remote_name_ has no terminating zero, so the length must be given.
    std::string_view name(remote_name_, 2);
    sink_.remote_command(name, buffer_);
    describe([&] { return "remote " + std::string(name); });
}

// Known debt: a band shorter than its header says cannot be seen; it takes what follows as data.
void Interpreter::band_byte(std::uint8_t b) {
    if (band_.compression == 0) {
        band_data_.push_back(b);
        if (band_data_.size() >= band_size_) band_complete();
        return;
    }
    if (literal_left_ > 0) {
        if (band_data_.size() < band_size_)
            band_data_.push_back(b);
        else
            band_overflowed_ = true;
        --literal_left_;
    } else if (run_control_ < 0) {
        // 80 stands for neither a literal nor a run. It is logged and skipped, and the next byte
        // is again read as a control byte.
        if (b == 0x80) {
            sink_.log("run-length control byte 80 in band data");
        } else if (b < 0x80) {
            literal_left_ = b + 1;
        } else {
            run_control_ = b;
        }
        return;
    } else {
        // The count grows as the control byte falls: FF repeats the byte 2 times, FE 3 times and
        // 81 128 times.
        int count = 257 - run_control_;
        for (int i = 0; i < count; ++i) {
            if (band_data_.size() < band_size_)
                band_data_.push_back(b);
            else
                band_overflowed_ = true;
        }
        run_control_ = -1;
    }
    // A full band ends only once the current literal or run is used up. Ending earlier would leave
    // the rest of a literal to be parsed as commands.
    if (literal_left_ == 0 && run_control_ < 0 && band_data_.size() >= band_size_) band_complete();
}

// The caller keeps the bytes from the returned index on and offers them again later. An earlier
// hold is forgotten on entry.
std::size_t Interpreter::feed_until_held(std::span<const std::uint8_t> bytes) {
    held_ = false;
    std::size_t i = 0;
    while (i < bytes.size() && !held_) {
        // A plain block stops at the end of the raw band or of the literal, so a band can complete
        // only on its last byte. A hold set by the sink at that point therefore takes effect
        // before any later byte is consumed.
        const std::size_t plain = plain_data(bytes.size() - i);
        if (plain > 1) {
            feed_plain(bytes.subspan(i, plain));
            i += plain;
        } else {
            feed(bytes[i++]);
        }
    }
    return i;
}

// The caller must pass no more bytes than plain_data() allows, since neither the state nor the
// count is checked here. More than that would make literal_left_ negative or push the next
// command's bytes into the band.
void Interpreter::feed_plain(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    if (band_.compression != 0) {
        // A literal: what fits in the band is kept, the rest overflows it.
        literal_left_ -= static_cast<int>(bytes.size());
        // The min keeps the unsigned subtraction from wrapping around. With 10 bytes of room and a
        // literal of 16, 10 are kept and the overflow is flagged.
        const std::size_t room = band_size_ - std::min(band_size_, band_data_.size());
        if (bytes.size() > room) band_overflowed_ = true;
        const std::size_t kept = std::min(room, bytes.size());
        band_data_.insert(band_data_.end(), bytes.begin(), bytes.begin() + kept);
        if (literal_left_ == 0 && band_data_.size() >= band_size_) band_complete();
        return;
    }
    band_data_.insert(band_data_.end(), bytes.begin(), bytes.end());
    if (band_data_.size() >= band_size_) band_complete();
}

void Interpreter::band_complete() {
    // Set before the sink is called, so that the interpreter is already between commands while the
    // band is handled.
    state_ = State::Text;
    if (band_overflowed_)
        note(
            [&] { return "a run overflows the band of " + std::to_string(band_size_) + " bytes"; });
    // An overflowed band is still delivered, cut to its declared size. The span points into
    // band_data_, which the next band header or a reset clears, so a sink that needs the data
    // longer must copy it.
    sink_.band(band_, band_data_);
    describe([&] {
        return "band of " + std::to_string(band_.rows) + " rows, " +
               std::to_string(band_data_.size()) + " bytes decoded";
    });
}

}  // namespace printer
