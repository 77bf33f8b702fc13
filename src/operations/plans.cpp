// SPDX-License-Identifier: MIT
#include "operations/plans.h"

#include <algorithm>
#include <map>

#include "commands/frames.h"
#include "ports/device_id.h"

namespace operations {

// Splits the low 16 bits of `before` into two rows, low byte at the lower address; higher bits are
// dropped. With before = 0x1234 the rows have old 0x34 and 0x12, both new 0. Unlike `differences`,
// it keeps a row whose byte is already 0, so there are two writes whatever the counter held.
std::vector<Row> counter_clear_plan(unsigned long before) {
    const int low = static_cast<int>(before & 0xFF), high = static_cast<int>((before >> 8) & 0xFF);
    return {{vudovo::EE_PROTECT_COUNTER, low, 0, std::nullopt},
            {vudovo::EE_PROTECT_COUNTER + 1, high, 0, std::nullopt}};
}

std::vector<Row> differences(const EepromBytes& old_bytes, const EepromBytes& new_bytes) {
    std::vector<Row> rows;
    for (int a = 0; a < 256; ++a) {
        const int x = old_bytes[static_cast<std::size_t>(a)];
        const int y = new_bytes[static_cast<std::size_t>(a)];
        if (x != y) rows.push_back({a, x, y, std::nullopt});
    }
    return rows;
}

// Looks at `present` only at `addresses`, because a restore without a backup reads just those from
// the printer and leaves the rest unread. The addresses index both images unchecked, so they must
// lie in 0 to 255.
std::vector<Row> restore_plan(const EepromBytes& wanted, const EepromBytes& present,
                              const std::vector<int>& addresses) {
    std::vector<Row> rows;
    for (int a : addresses) {
        const int now = present[static_cast<std::size_t>(a)];
        const int want = wanted[static_cast<std::size_t>(a)];
        if (now != want) rows.push_back({a, now, want, std::nullopt});
    }
    return rows;
}

UndoPlan undo_plan(const std::vector<int>& session_addresses, const EepromBytes& backup,
                   const EepromBytes& present, bool force) {
    UndoPlan plan;
    // The printer's image goes first, so each row's old is the printer's byte and its new the
    // backup's, ready to be written.
    for (const Row& d : differences(present, backup)) {
        // The binary search relies on ascending session addresses; out of order, an address the
        // session wrote could land in `outside` and cause a refusal.
        if (std::binary_search(session_addresses.begin(), session_addresses.end(), d.address))
            plan.writes.push_back(d);
        else
            plan.outside.push_back(d);
    }
    // `writes` stays filled on a refusal, so the caller must test `refused` before writing.
    plan.refused = !plan.outside.empty() && !force;
    return plan;
}

std::vector<Row> backup_disagreements(const std::vector<std::pair<int, int>>& first_old,
                                      const EepromBytes& backup) {
    std::vector<Row> rows;
    for (const auto& [a, old] : first_old) {
        const int held = backup[static_cast<std::size_t>(a)];
        if (held != old) rows.push_back({a, old, held, std::nullopt});
    }
    return rows;
}

const records::JournalSession* default_undo(const std::vector<records::JournalSession>& sessions,
                                            const std::string& port) {
    const records::JournalSession* chosen = nullptr;
    for (const records::JournalSession& s : sessions) {
        if (ports::same_port(s.port, port) && !s.backup.empty() && s.undoes.empty() &&
            !s.duplicate && (chosen == nullptr || s.last_line > chosen->last_line))
            chosen = &s;
    }
    return chosen;
}

std::vector<const records::JournalSession*> default_undos(
    const std::vector<records::JournalSession>& sessions) {
    std::map<std::string, std::string> keys;  // port -> its key: one stat a port
    std::map<std::string, const records::JournalSession*> chosen;
    for (const records::JournalSession& s : sessions) {
        if (s.backup.empty() || !s.undoes.empty() || s.duplicate) continue;
        auto k = keys.find(s.port);
        if (k == keys.end()) k = keys.emplace(s.port, ports::port_key(s.port)).first;
        const records::JournalSession*& c = chosen[k->second];
        if (c == nullptr || s.last_line > c->last_line) c = &s;
    }
    std::vector<const records::JournalSession*> out;
    for (const auto& [key, s] : chosen) out.push_back(s);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace operations
