// SPDX-License-Identifier: MIT
// Fuzzes the key decoder with any terminal input: a whole read and the same bytes a byte at a
// time (ESC ESC kept in one read: that is Alt+Esc) give the same keys, and once the time-out has
// passed nothing is left pending.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using terminal::DecodedKey;
    using terminal::KeyDecoder;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    constexpr std::uint64_t LATE = terminal::KeyDecoder::PASTE_SILENCE_MS;

    terminal::KeyDecoder whole;
    whole.add_sequence("\x1b[Z", 0x0F00);  // terminfo's names take part too
    std::vector<terminal::DecodedKey> a;
    whole.feed(bytes, 0, a);
    whole.expire(LATE, a);
    if (whole.ms_until_expiry(LATE) != -1) __builtin_trap();

    terminal::KeyDecoder single;
    single.add_sequence("\x1b[Z", 0x0F00);
    std::vector<terminal::DecodedKey> b;
    for (std::size_t i = 0, start = 0; i < size; ++i) {
        const bool pair_next = i + 1 < size && data[i] == 0x1B && data[i + 1] == 0x1B;
        if (pair_next) continue;
        single.feed(bytes.substr(start, i + 1 - start), 0, b);
        start = i + 1;
    }
    single.expire(LATE, b);
    if (a != b) __builtin_trap();

    // Bytes spread over time, a byte's value its delay: whatever the timing, everything pending
    // is decided once the time-out has passed after the last byte.
    terminal::KeyDecoder timed;
    std::vector<terminal::DecodedKey> c;
    std::uint64_t now = 0;
    for (std::size_t i = 0; i < size; ++i) {
        now += data[i] & 0x7F;
        timed.expire(now, c);
        timed.feed(bytes.substr(i, 1), now, c);
    }
    const std::uint64_t all_decided = now + terminal::KeyDecoder::PASTE_SILENCE_MS;
    timed.expire(all_decided, c);
    if (timed.ms_until_expiry(all_decided) != -1) __builtin_trap();
    for (const terminal::DecodedKey& k : c) {
        if (k.kind == terminal::DecodedKey::Bios && k.code == 0)
            __builtin_trap();  // dropped keys vanish
    }
    return 0;
}
