// SPDX-License-Identifier: MIT
#include "operations/operations.h"

#include "link/port.h"
#include "operations/eeprom_io.h"
#include "operations/run.h"

namespace operations {

// Runs outside any command: the request made here carries only the channel, so no journal callback
// is told the model and no backup is started. On failure bytes and model may be partly filled, and
// error is set only then.
int read_eeprom_image(ports::ReplyReader* channel, machine::Machine& pc, EepromBytes& bytes,
                      std::string& model, const std::function<void(int)>& progress,
                      std::string& error) {
    vudovo::lpt_base = vudovo::read_lpt1_base();
    OperationRequest o;
    o.channel = channel;
    Run run(o, &pc);
    const int status = run.link([&] {
        model = ask_model(o);
        for (int a = 0; a < 256; ++a) {
            if (progress) progress(a);
            bytes[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(read_byte(o, a));
        }
        // One past the last address, 255, tells the listener that the reading is complete.
        if (progress) progress(256);
    });
    if (status != 0) error = run.error();
    return status;
}

int run_operation(const OperationRequest& o, machine::Machine* pc) {
    // Without a machine there is no port to look up, as in a diff of two files.
    if (pc != nullptr) vudovo::lpt_base = vudovo::read_lpt1_base();
    Run run(o, pc);
    if (auto e = check_request(o)) return run.end(run.fail(OPERATION_USAGE_STATUS, *e));
    const std::string name = operation_name(o.command);
    if (name == "identify") return identify(run);
    if (name == "counter") return counter(run);
    if (name == "eeprom dump") return dump(run);
    if (name == "eeprom diff") return diff(run);
    if (name == "undo") return undo(run);
    if (name == "backups") return list_backups(run);
    // Every name not matched above ends here, so a new operation needs its branch before this
    // line.
    return restore(run);
}

}  // namespace operations
