// SPDX-License-Identifier: MIT
#include "operations/operations.h"

#include "link/port.h"
#include "operations/eeprom_io.h"
#include "operations/run.h"

namespace operations {

// A request with default options and a small host let ask_model and read_byte serve here
// unchanged. When the status is not 0, `bytes` and `model` may be only partly filled, so use them
// only after a 0.
int read_eeprom_image(ports::ReplyReader* channel, machine::Machine& pc, EepromBytes& bytes,
                      std::string& model, const std::function<void(int)>& progress,
                      std::string& error) {
    vudovo::lpt_base = vudovo::read_lpt1_base();
    // A host that gives the channel alone: a backup is no operation of its own, and tells of
    // nothing.
    struct ChannelOnly final : NoWritesHost {
        explicit ChannelOnly(ports::ReplyReader* r) : channel(r) {}
        ports::ReplyReader* replies() override { return channel; }
        ports::ReplyReader* channel;
    } host(channel);
    const OperationRequest o;
    Run run(o, host, &pc);
    const int status = run.link([&] {
        model = ask_model(run);
        for (int a = 0; a < 256; ++a) {
            // An empty std::function throws when called, hence the test. Calls come with 0 to 255,
            // each before its read, and a last one with 256 once all are in.
            if (progress) progress(a);
            bytes[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(read_byte(run, a));
        }
        if (progress) progress(256);
    });
    // Set only on a failure; otherwise the caller's text stays as it was.
    if (status != 0) error = run.error();
    return status;
}

int run_operation(const OperationRequest& o, OperationHost& host, machine::Machine* pc) {
    if (pc != nullptr) vudovo::lpt_base = vudovo::read_lpt1_base();
    Run run(o, host, pc);
    io::Reason why = io::Reason::None;
    // This has to come before the switch, which uses the result of find_operation without testing
    // it and so relies on unknown words having been refused here.
    if (auto e = check_request(o, &why)) return run.end(run.fail(OPERATION_USAGE_STATUS, why, *e));
    switch (find_operation(o.command)->id) {
        case OperationId::Identify:
            return identify(run);
        case OperationId::Counter:
            return counter(run);
        case OperationId::EepromDump:
            return dump(run);
        case OperationId::EepromDiff:
            return diff(run);
        case OperationId::EepromRestore:
            return restore(run);
        case OperationId::Undo:
            return undo(run);
        case OperationId::Backups:
            return list_backups(run);
        case OperationId::Records:
            return list_records(run);
        case OperationId::Record:
            return show_record(run);
        case OperationId::Report:
            return write_report(run);
    }
    // Each case returns, so only an id without a case of its own gets this far.
    return OPERATION_USAGE_STATUS;
}

}  // namespace operations
