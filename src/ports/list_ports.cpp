// SPDX-License-Identifier: MIT
#include "ports/list_ports.h"

#include <glob.h>

#include <cstdio>
#include <string>

#include "ports/device_id.h"
#include "ports/usb_listing.h"

namespace ports {

// Lists both kinds of port independently and returns 0 even when nothing is found or the USB
// listing fails; those cases show only as messages on standard error.
int list_ports() {
    int found = 0;
    // Zeroed because globfree below runs whether or not glob succeeded.
    glob_t g{};
    if (::glob("/dev/parport[0-9]*", 0, nullptr, &g) == 0) {
        for (std::size_t i = 0; i < g.gl_pathc; ++i) {
            const DeviceId id = probe_device_id(g.gl_pathv[i]);
            // The strings behind these c_str() pointers are temporaries that live until the printf
            // call is complete, so the call must stay one expression.
            std::printf("%-16s parallel port  %s\n", g.gl_pathv[i],
                        id.known() ? id.shown().c_str()
                                   : ("(" + why_no_device_id(g.gl_pathv[i]) + ")").c_str());
            ++found;
        }
    }
    ::globfree(&g);
    std::string error;
    auto printers = list_usb_printers(error);
    // A USB failure leaves the parallel ports already printed and counted.
    if (!printers) {
        std::fprintf(stderr, "vudovo-service: %s\n", error.c_str());
    } else {
        for (const UsbPrinter& p : *printers) {
            const DeviceId id = parse_device_id(p.device_id);
            // Four hex digits, a colon, four more and the terminator take 10 of the 16 bytes.
            char vid_pid[16];
            std::snprintf(vid_pid, sizeof vid_pid, "%04x:%04x", p.vendor, p.product);
            std::printf("%-16s USB %s  %s  %s\n", ("usb:" + p.location).c_str(), vid_pid,
                        p.bidirectional ? "bidirectional " : "unidirectional",
                        id.known() ? id.shown().c_str() : ("(" + p.note + ")").c_str());
            ++found;
        }
    }
    if (found == 0) std::fprintf(stderr, "vudovo-service: no parallel port or USB printer found\n");
    return 0;
}

}  // namespace ports
