// SPDX-License-Identifier: MIT
// identify and counter: the model name, and the waste ink pad counter read (and cleared) as the
// protect counter screen does it.
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "commands/frames.h"
#include "io/shown_text.h"
#include "operations/eeprom_io.h"
#include "operations/plans.h"
#include "operations/progress.h"
#include "operations/run.h"
#include "platform/platform.h"
#include "ports/device_id.h"

namespace operations {

namespace {

// Carries the values out of the code run under the link to say_counter. Both counts are two bytes
// wide, 0 to 65535. cleared() looks at after alone, so it would also hold for a plain read of a
// counter at 0; it means something only when clear is set.
struct CounterResult {
    unsigned long before = 0, after = 0;
    bool clear = false;
    std::string model;  // asked before clearing
    bool cleared() const { return after == 0; }
};

void say_counter(const CounterResult& c, Run& run) {
    const int low = static_cast<int>(c.after & 0xFF),
              high = static_cast<int>((c.after >> 8) & 0xFF);
    nlohmann::json& r = run.result();
    r["counter"] = c.after;
    r["low"] = low;
    r["high"] = high;
    if (c.clear) {
        r["model"] = c.model;
        r["before"] = c.before;
        r["cleared"] = c.cleared();
        r["written"] = run.writes() > 0;
    }
    if (run.request().json) return;
    if (c.clear) std::printf("Before clearing: Counter Value (dec) = %lu\n", c.before);
    std::printf("Counter Value (dec) = %lu\n", c.after);
    std::printf("Bytes: 2C = %s, 2D = %s\n", hex2(low).c_str(), hex2(high).c_str());
    if (c.clear)
        std::printf("%s\n", c.cleared() ? "Cleared: the counter reads 0." : "NOT cleared.");
}

}  // namespace

int identify(Run& run) {
    std::string model;
    const int status = run.link([&] { model = ask_model(run); });
    if (status >= SIGNAL_BASE) run.stopped("before the printer had answered");
    if (status != 0) return run.end(status);
    run.result()["model"] = model;
    if (!run.request().json) std::printf("%s\n", io::shown_text(model).c_str());
    return run.end(0);
}

int counter(Run& run) {
    const OperationRequest& o = run.request();
    CounterResult c;
    c.clear = o.clear;
    std::string& model = c.model;
    std::optional<std::string> backup_error;
    bool this_model = true;
    std::vector<Row> plan;  // the two writes of a clear, once the counter is read
    // The addresses are this model's: on another model's printer the number means nothing.
    if (const auto other = port_names_another_model(run)) {
        run.result()["model"] = *other;
        return run.end(run.fail(OPERATION_REFUSED_STATUS, io::Reason::AnotherModel,
                                "the printer on this port identifies as " + io::quoted(*other) +
                                    ", not the Revur VUDOVO 710: its EEPROM holds no counter "
                                    "at 2C and 2D; nothing was read or written"));
    }
    Progress progress({{"identify", 1, Progress::IDENTIFY_S}, {"backup", 256, Progress::READ_S}},
                      o.clear && run.host().backs_up() && ::isatty(STDERR_FILENO) != 0);
    // The screen's two reads; to clear, the model first (and the backup), then the screen's
    // writes and its pause, and the counter read back.
    const int status = run.link([&] {
        if (o.clear) {
            progress.step(0, -1);
            model = ask_model(run);
            this_model = ports::names_this_printer(model);
            if (!this_model) return;
            if (run.host().backs_up()) {
                EepromBytes all{};
                read_all(run, all, progress, 1);
                progress.finish();
                backup_error = back_up(run, all, model);
                if (backup_error) return;
            }
        }
        c.before = read_counter(run);
        c.after = c.before;
        if (!o.clear) return;
        plan = counter_clear_plan(c.before);
        for (const Row& w : plan) vudovo::eeprom_write(w.address, w.new_value);
        platform::pause_ms(1000);
        c.after = read_counter(run);
    });
    progress.finish();
    // What was written is what the printer took, counted where the frames went: a printer that
    // goes off line after the first write has a half-cleared counter.
    const int written = run.writes();
    const int planned = static_cast<int>(plan.size());
    if (status != 0 && o.clear) say_written(run, plan, written);
    if (status >= SIGNAL_BASE)
        run.stopped(written > 0 && written == planned
                        ? "after clearing the counter, before reading it back"
                    : written > 0 ? writes_stopped(written, plan.size())
                                  : "before the counter was written; nothing was written");
    else if (status != 0 && o.clear)
        run.add_to_error(written > 0 && written == planned
                             ? "the counter was cleared, not read back"
                             : written_text(written, plan.size()));
    if (status != 0) return run.end(status);
    if (!this_model) {
        run.result()["model"] = model;
        return run.end(
            run.fail(OPERATION_REFUSED_STATUS, io::Reason::AnotherModel, refused_model(model)));
    }
    if (backup_error)
        return run.end(run.fail(OPERATION_USAGE_STATUS, io::Reason::BackupFailed,
                                backup_refusal(*backup_error)));
    if (o.clear && lost_writes(run))
        return run.end(run.fail(OPERATION_USAGE_STATUS, io::Reason::LostWrites, LOST_WRITES));
    say_counter(c, run);
    if (o.clear && !c.cleared())
        return run.end(run.fail(OPERATION_REFUSED_STATUS, io::Reason::NotReadBack,
                                "the counter did not read 0 after clearing"));
    return run.end(0);
}

}  // namespace operations
