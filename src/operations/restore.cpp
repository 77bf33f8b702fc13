// SPDX-License-Identifier: MIT
// eeprom restore: a dump's bytes put back where the printer differs, each write read back.
#include <cstdio>
#include <optional>

#include "io/shown_text.h"
#include "operations/address_list.h"
#include "operations/eeprom_io.h"
#include "operations/plans.h"
#include "operations/progress.h"
#include "operations/run.h"

namespace operations {

namespace {

struct RestoreResult {
    std::string model;
    std::vector<Row> rows;
    bool yes = false;  // --yes: the rows are written (as far as not_taken says)
    int writes = 0;    // the writes the printer took
    bool not_taken = false;
};

void say_restore(const RestoreResult& r, Run& run) {
    run.result()["model"] = r.model;
    run.result()["written"] = r.writes > 0;
    run.result()["addresses"] = rows_json(r.rows);
    if (run.request().json) return;
    std::printf("%s %zu address%s on the printer (%s):\n", r.yes ? "Restored" : "Would restore",
                r.rows.size(), r.rows.size() == 1 ? "" : "es", io::shown_text(r.model).c_str());
    print_rows(r.rows, r.yes);
    if (!r.yes && !r.rows.empty()) std::printf("Nothing was written: add --yes to write these.\n");
}

}  // namespace

int restore(Run& run) {
    const OperationRequest& o = run.request();
    EepromBytes wanted{};
    if (auto e = read_dump(o.command[2], wanted))
        return run.end(run.fail(OPERATION_USAGE_STATUS, io::Reason::BadFile, *e));
    std::vector<int> addresses;
    if (o.only.empty()) {
        for (int a = 0; a < 256; ++a) addresses.push_back(a);
    } else {
        std::string error;
        auto parsed = parse_address_list(o.only, error);
        if (!parsed) return run.end(run.fail(OPERATION_USAGE_STATUS, io::Reason::Usage, error));
        addresses = *parsed;
    }
    RestoreResult r;
    r.yes = o.yes;
    bool this_model = false;
    std::optional<std::string> backup_error;
    // A backup reads all 256 bytes, and the plan is made from them; without one, only the
    // addresses restored are read.
    const bool backed_up = o.yes && run.host().backs_up();
    const int reads = backed_up ? 256 : static_cast<int>(addresses.size());
    // The writes are known only once the reads are done; until then, as many as there are reads.
    Progress progress(write_phases(reads, o.yes ? reads : 0));
    const int status = run.link([&] {
        this_model = identified_as_this_printer(run, progress, r.model);
        if (!this_model) return;
        EepromBytes present{};
        if (backed_up) {
            read_all(run, present, progress, 1);
        } else {
            for (int a : addresses) {
                progress.step(1, a);
                present[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(read_byte(run, a));
            }
        }
        r.rows = restore_plan(wanted, present, addresses);
        if (!o.yes) return;
        progress.set_steps(2, static_cast<int>(r.rows.size()));
        progress.set_steps(3, static_cast<int>(r.rows.size()));
        if (r.rows.empty()) return;
        backup_error = back_up(run, present, r.model);
        if (backup_error) return;
        r.not_taken = !write_verified(run, r.rows, progress, 2);
    });
    progress.finish();
    r.writes = run.writes();
    if (auto ended = ended_before_result(run, status, r.rows, this_model, r.model, backup_error))
        return *ended;
    say_restore(r, run);
    if (r.not_taken)
        return run.end(run.fail(OPERATION_REFUSED_STATUS, io::Reason::NotReadBack,
                                "a write did not read back as written; the restore stopped there"));
    return run.end(0);
}

}  // namespace operations
