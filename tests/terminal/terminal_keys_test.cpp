// SPDX-License-Identifier: MIT
// Terminal input as PC keys: byte sequences as tmux-256color, xterm-256color and the Linux
// console send them, each with the key code it gives or nothing.
#include <gtest/gtest.h>

#include "terminal/key_decoder.h"

namespace {

using terminal::DecodedKey;
using terminal::KeyDecoder;

// The escape time-out, and also the moment a lone Esc read at time 0 runs out, since press() feeds
// at 0 and checks at exactly this time.
constexpr std::uint64_t LATER = terminal::KeyDecoder::ESCAPE_TIMEOUT_MS;
const std::vector<terminal::DecodedKey> DROPPED = {};
// A BIOS key has the scan code in its high byte and the character in its low byte: 0x1E61 is scan
// code 0x1E with 'a' (0x61), and 0x4800 is Up, which has no character.
terminal::DecodedKey bios(std::uint16_t code) {
    return {terminal::DecodedKey::Bios, code};
}

// One key press: all its bytes in one read, then the escape time-out passes.
std::vector<terminal::DecodedKey> press(const std::string& bytes,
                                        terminal::KeyDecoder decoder = {}) {
    std::vector<terminal::DecodedKey> out;
    // The decoder came in by value, so a caller can press several keys on one prepared decoder,
    // each press starting from the same state.
    decoder.feed(bytes, 0, out);
    decoder.expire(LATER, out);
    return out;
}

// The whole list of keys is compared, so a dropped sequence has to take its tail with it. In the
// X10 mouse press the three bytes after ESC [ M are part of the report; if they were left over,
// the blank among them would come out as the space key, 0x3920.
TEST(KeyDecoder, EachSequenceIsOneKeyOrNothing) {
    struct Case {
        const char* what;
        // A hex escape takes every hex digit that follows it, which is why Alt+a is written as two
        // adjacent literals: "\x1ba" would be read as one escape.
        std::string bytes;
        std::vector<terminal::DecodedKey> keys;
    } cases[] = {
        {"Esc alone", "\x1b", {bios(0x011B)}},
        {"Enter", "\r", {bios(0x1C0D)}},
        {"Ctrl+J", "\n", {bios(0x240A)}},
        {"space", " ", {bios(0x3920)}},
        {"a", "a", {bios(0x1E61)}},
        {"A", "A", {bios(0x1E41)}},
        {"1", "1", {bios(0x0231)}},
        {"Backspace (DEL)", "\x7f", {bios(0x0E08)}},
        {"Tab", "\t", {bios(0x0F09)}},
        {"Up, normal cursor mode", "\x1b[A", {bios(0x4800)}},
        {"Down, normal cursor mode", "\x1b[B", {bios(0x5000)}},
        {"Up, application mode (tmux kcuu1)", "\x1bOA", {bios(0x4800)}},
        {"Down, application mode", "\x1bOB", {bios(0x5000)}},
        {"keypad Enter, application keypad", "\x1bOM", {bios(0x1C0D)}},
        {"keypad 5, application keypad", "\x1bOu", {bios(0x4C35)}},
        {"keypad 8, application keypad", "\x1bOx", {bios(0x4838)}},
        {"keypad 2, application keypad", "\x1bOr", {bios(0x5032)}},
        {"keypad /, application keypad", "\x1bOo", {bios(0x352F)}},
        {"keypad -, application keypad", "\x1bOm", {bios(0x4A2D)}},
        {"keypad 5 without NumLock (xterm)", "\x1b[E", DROPPED},
        {"keypad 5 without NumLock (Linux console)", "\x1b[G", DROPPED},
        {"Alt+a",
         "\x1b"
         "a",
         DROPPED},
        {"Alt+Enter", "\x1b\r", DROPPED},
        // Every ESC starts a sequence: ESC ESC [A is Esc, then Up (never both lost).
        {"Esc then Up in one read", "\x1b\x1b[A", {bios(0x011B), bios(0x4800)}},
        {"Ctrl+Up", "\x1b[1;5A", DROPPED},
        {"F1 (xterm)", "\x1bOP", {bios(0x3B00)}},
        {"F1 (Linux console)", "\x1b[[A", {bios(0x3B00)}},
        {"F5", "\x1b[15~", {bios(0x3F00)}},
        {"F10", "\x1b[21~", {bios(0x4400)}},
        {"F12: no code through INT 16h function 00h", "\x1b[24~", DROPPED},
        {"Home (xterm)", "\x1b[H", {bios(0x4700)}},
        {"Home (Linux console)", "\x1b[1~", {bios(0x4700)}},
        {"PgDn", "\x1b[6~", {bios(0x5100)}},
        {"focus in", "\x1b[I", DROPPED},
        {"SGR mouse press", "\x1b[<0;12;5M", DROPPED},
        {"X10 mouse press", "\x1b[M !!", DROPPED},
        {"bracketed paste", "\x1b[200~\x1b\r\x1b[201~", DROPPED},
        {"UTF-8 character", "\xc3\xa9", DROPPED},
        {"Ctrl+C", "\x03", {{terminal::DecodedKey::Interrupt}}},
        {"Ctrl+\\", "\x1c", {{terminal::DecodedKey::Quit}}},
        {"Ctrl+Z", "\x1a", {{terminal::DecodedKey::Suspend}}},
        {"Alt+Esc: ESC ESC in one read, dropped as Alt with any key", "\x1b\x1b", DROPPED},
        // A stray lead byte takes only its continuation bytes, never the ESC after it.
        {"a Latin-1 byte, then Down", "\xe9\x1b[B", {bios(0x5000)}},
        {"a cut UTF-8 lead byte, then a paste", "\xc3\x1b[200~\r\r\r\x1b[201~", DROPPED},
        {"a cut three-byte character, then Enter", "\xe2\x82\r", {bios(0x1C0D)}},
        {"Up then a", "\x1b[Aa", {bios(0x4800), bios(0x1E61)}},
    };
    for (const auto& c : cases) EXPECT_EQ(press(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, ASequenceSplitAcrossReadsIsStillItsKey) {
    for (std::string bytes : {"\x1bOM", "\x1b[15~", "\x1b[A", "\xc3\xa9"}) {
        // Both parts are non-empty at every cut, so the first read always leaves an unfinished
        // sequence behind.
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            terminal::KeyDecoder d;
            std::vector<terminal::DecodedKey> out;
            d.feed(bytes.substr(0, cut), 0, out);
            d.expire(LATER / 2, out);  // the rest is late, but within the time-out
            d.feed(bytes.substr(cut), LATER / 2, out);
            // The wait is counted from the second read, so this check comes a full time-out after
            // the last byte.
            d.expire(LATER / 2 + LATER, out);
            EXPECT_EQ(out, press(bytes)) << "cut at " << cut;
            // The line above compares the decoder with itself; this one rules out, whatever
            // press() says, that the leading ESC was taken for the Esc key.
            EXPECT_NE(out, std::vector<terminal::DecodedKey>{bios(0x011B)});
        }
    }
}

// The decoder finds its place again at every ESC and every start mark, however the bytes are cut
// into reads (each read within the time-out of the one before).
TEST(KeyDecoder, AStreamCutAnywhereGivesTheSameKeys) {
    for (const std::string& bytes :
         {std::string("\xe9\x1b[B\r"), std::string("\x1b[A\x1b[Ba"),
          std::string("\xc3\x1b[200~\r\r\x1b[201~\r"), std::string("a\x1bOB\r\xe2\x82\x1b[A"),
          std::string("\x1b[15~\xc3\xa9\x1b[[A")}) {
        // The expected keys come from the same bytes in one read. No stream ends inside a
        // sequence, so the shorter wait in press() leaves nothing pending.
        const auto whole = press(bytes);
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            // The second cut may fall at the very end, which makes the third read empty, so cuts
            // into two reads are covered too. The five bytes of the first stream give 4 + 3 + 2 +
            // 1 = 10 ways to cut it.
            for (std::size_t second = cut + 1; second <= bytes.size(); ++second) {
                terminal::KeyDecoder d;
                std::vector<terminal::DecodedKey> out;
                d.feed(bytes.substr(0, cut), 0, out);
                d.feed(bytes.substr(cut, second - cut), 30, out);
                d.feed(bytes.substr(second), 60, out);
                d.expire(60 + terminal::KeyDecoder::CSI_TIMEOUT_MS, out);
                EXPECT_EQ(out, whole) << "cut at " << cut << " and " << second;
            }
        }
    }
}

TEST(KeyDecoder, ALoneEscWaitsOnlyForTheTimeOut) {
    terminal::KeyDecoder d;
    std::vector<terminal::DecodedKey> out;
    // Starting at 1000 rather than 0 shows that the wait runs from the read, not from the start of
    // the clock.
    d.feed("\x1b", 1000, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(d.ms_until_expiry(1000), static_cast<int>(LATER));
    // The limit is inclusive: one millisecond earlier the Esc is still held, and at exactly the
    // time-out it becomes a key.
    d.expire(1000 + LATER - 1, out);
    EXPECT_TRUE(out.empty());
    d.expire(1000 + LATER, out);
    EXPECT_EQ(out, std::vector<terminal::DecodedKey>{bios(0x011B)});
    // With nothing pending the answer is -1, which poll() takes as a wait without limit.
    EXPECT_EQ(d.ms_until_expiry(1000 + LATER), -1);
}

// These times are written out and hold only for an escape time-out of 100 ms. Of two Escs read at
// 0 and 99, the check at 100 decides the first alone; the second is still held at 198 and falls
// due at 199.
TEST(KeyDecoder, OnlyTheBytesWhoseOwnWaitHasRunOutAreDecidedByTheTimeOut) {
    // Reads (bytes at a time) and time-outs checked (bytes empty) in order, then the keys.
    struct Event {
        // Empty bytes mark a time-out check, so an empty read cannot be written in this table.
        std::string bytes;
        std::uint64_t at_ms;
    };
    struct Case {
        const char* what;
        // Silence in a paste counts from its last byte. With bytes at 0, 5000, 14999 and 24998,
        // the checks at 14999 and 24998 come 9999 ms after the byte before and leave the paste
        // open. The one at 35000 is past 34998 and ends it, so the 'c' at 35001 is a key. An
        // unfinished start mark also outlasts a lone Esc: "[2" read at 20 is still held at 170.
        std::vector<Event> events;
        std::vector<terminal::DecodedKey> keys;
    } cases[] = {
        {"Esc, then Up begun just before the first's time-out",
         {{"\x1b", 0}, {"\x1b", 99}, {"", 100}, {"[A", 101}, {"", 400}},
         {bios(0x011B), bios(0x4800)}},
        {"Esc, then Esc alone: each waits its own time",
         {{"\x1b", 0}, {"\x1b", 99}, {"", 100}, {"", 198}},
         {bios(0x011B)}},
        {"the second Esc decided at its own time-out",
         {{"\x1b", 0}, {"\x1b", 99}, {"", 100}, {"", 199}},
         {bios(0x011B), bios(0x011B)}},
        {"Up split over a time-out check", {{"\x1b[", 0}, {"", 50}, {"A", 60}}, {bios(0x4800)}},
        {"a paste is dropped whole, Ctrl+C inside it still stops",
         {{"\x1b[200~see manual\r", 0}, {"\x03ok\r\x1b[201~", 10}, {"\r", 20}},
         {{terminal::DecodedKey::Interrupt}, bios(0x1C0D)}},
        {"a paste whose end never comes ends after ten seconds of silence",
         {{"\x1b[200~", 0},
          {"a", 5000},
          {"", 14999},
          {"b", 14999},
          {"", 24998},
          {"x", 24998},
          {"", 35000},
          {"c", 35001}},
         {bios(0x2E63)}},
        {"a slow paste, a byte every 9 s, is dropped whole",
         {{"\x1b[200~", 0},
          {"", 8999},
          {"a", 9000},
          {"", 17999},
          {"\r", 18000},
          {"", 26999},
          {"b\x1b[201~", 27000},
          {"\r", 28000}},
         {bios(0x1C0D)}},
        {"a paste whose start mark comes in reads 150 ms apart",
         {{"\x1b", 0},
          {"[2", 20},
          {"", 170},
          {"00~", 170},
          {"\r\r", 300},
          {"\x1b[201~", 2000},
          {"", 3000},
          {"\r", 3100}},
         {bios(0x1C0D)}},
        {"a lone Esc late, then Up after it",
         {{"\x1b", 0}, {"", 150}, {"\x1b[A", 151}},
         {bios(0x011B), bios(0x4800)}},
    };
    for (const auto& c : cases) {
        terminal::KeyDecoder d;
        std::vector<terminal::DecodedKey> out;
        // One decoder runs through all events of a case, and the times are passed in, so ten
        // seconds of silence cost no real waiting.
        for (const auto& e : c.events) {
            if (e.bytes.empty())
                d.expire(e.at_ms, out);
            else
                d.feed(e.bytes, e.at_ms, out);
        }
        EXPECT_EQ(out, c.keys) << c.what;
    }
}

// A paste is dropped whole whatever its size: text with menu keys in it (Enter, arrows, Esc)
// drives nothing, in one read or in many.
TEST(KeyDecoder, APasteOfAnySizeIsDroppedWhole) {
    for (std::size_t size : {0u, 1u, 2000u, 2100u, 100000u}) {
        // Small reads cut the marks themselves. With size 0 the end mark is bytes 24 to 29, so
        // reads of 7 split it at byte 28.
        for (std::size_t chunk : {1u, 7u, 4096u}) {
            // Outside a paste the tail would act: "\n" is Ctrl+J and ESC [ A is Up. The ESCs in it
            // must not end the paste before its end mark does.
            const std::string paste =
                "\x1b[200~" + std::string(size, 'a') + "\nsecond line\n\x1b[A\x1b\r" + "\x1b[201~";
            terminal::KeyDecoder d;
            std::vector<terminal::DecodedKey> out;
            // substr() stops at the end of the text, so the last read may be shorter than the
            // chunk.
            for (std::size_t i = 0; i < paste.size(); i += chunk)
                d.feed(std::string_view(paste).substr(i, chunk), 0, out);
            d.expire(50, out);
            EXPECT_TRUE(out.empty()) << size << " bytes, " << chunk << " at a time";
            // An Enter right after the paste shows that the end mark was used up whole. An ESC
            // still pending would make this Alt+Enter, which is dropped, and the check below would
            // fail.
            d.feed("\r", 60, out);
            EXPECT_EQ(out, std::vector<terminal::DecodedKey>{bios(0x1C0D)}) << size;
        }
    }
}

// Added sequences win over the built-in ones: ESC O M is Enter by default, and the code 0 turns it
// into no key. They have to survive copying, because press() works on a copy of d.
TEST(KeyDecoder, TheTerminalsOwnSequencesComeFirst) {
    terminal::KeyDecoder d;
    d.add_sequence("\x1b[Z", 0x4800);  // an odd terminal's Up
    d.add_sequence("\x1bOM", 0);       // a terminal whose keypad Enter is to be dropped
    EXPECT_EQ(press("\x1b[Z", d), std::vector<terminal::DecodedKey>{bios(0x4800)});
    EXPECT_EQ(press("\x1bOM", d), DROPPED);
}

}  // namespace
