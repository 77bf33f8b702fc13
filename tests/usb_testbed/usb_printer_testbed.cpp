// SPDX-License-Identifier: MIT
// A USB printer-class device for tests: a umockdev testbed with one bidirectional printer
// interface whose usbdevfs ioctls (control and bulk URBs, claim, kernel driver detach and
// attach) are answered here by the virtual printer. Runs a command under the testbed (with
// umockdev's preload library) and reports afterwards what a test checks: the kernel driver bound
// again, the interface released, the EEPROM as the printer keeps it.
//
// usb_printer_testbed [OPTION]... -- COMMAND [ARG]...
//   --eeprom FILE        the printer's EEPROM image (loaded, created if missing, saved at the end)
//   --pages DIR          where the printer writes its pages
//   --state FILE         written at the end: "driver=usblp|none", "claimed=0|1", "out=N"
//   --protocol N         the interface protocol (2 bidirectional, 1 unidirectional)
//   --model TEXT         the model in the device ID, and the one the printer names in its reply
//   --manufacturer TEXT  the maker in the device ID
//   --no-device          the testbed holds no device
//   --node-mode MODE     the device node's mode (octal), the testbed made readable to others
//   --busy               another program holds the interface: claims fail with EBUSY
//   --stall              bulk OUT always stalls
//   --silent             the printer never answers: bulk IN has no data
//   --offline            the printer is switched off line: its status lines say so and bulk
//                        OUT is not taken (the adapter NAKs until the host gives up)
//   --status-replies N   N status replies before the printer's first answer
//   --cut-frame HEX      the printer's parser holds these bytes (a frame an earlier session cut
//                        short): without a reset, the session's first bytes complete it
//   --unplug-after N     after N bytes on bulk OUT the device is gone (ENODEV)
//   --log FILE           one line per event as it happens ("OUT 1B40", "IN 4D..", "CONTROL A1 01",
//                        "CLAIM", "DETACH", "RELEASE", "ATTACH"); its name is given to the command
//                        as USB_TESTBED_LOG
#include <umockdev.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "usb_testbed/usb_printer.h"

using namespace testbed;

int main(int argc, char** argv) {
    Settings s;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("no value for " + a).c_str());
            return argv[++i];
        };
        if (a == "--") {
            ++i;
            break;
        } else if (a == "--eeprom") {
            s.eeprom = value();
        } else if (a == "--pages") {
            s.pages = value();
        } else if (a == "--state") {
            s.state = value();
        } else if (a == "--protocol") {
            s.protocol = std::stoi(value());
        } else if (a == "--model") {
            s.model = value();
        } else if (a == "--manufacturer") {
            s.manufacturer = value();
        } else if (a == "--no-device") {
            s.device = false;
        } else if (a == "--node-mode") {
            s.node_mode = static_cast<int>(std::stol(value(), nullptr, 8));
        } else if (a == "--busy") {
            s.busy = true;
        } else if (a == "--stall") {
            s.stall = true;
        } else if (a == "--silent") {
            s.silent = true;
        } else if (a == "--offline") {
            s.offline = true;
        } else if (a == "--status-replies") {
            s.status_replies = std::stoi(value());
        } else if (a == "--cut-frame") {
            s.cut_frame = value();
        } else if (a == "--log") {
            s.log = value();
        } else if (a == "--unplug-after") {
            s.unplug_after = std::stol(value());
        } else {
            usage(("unknown option " + a).c_str());
        }
    }
    if (i >= argc) usage("no command");

    UMockdevTestbed* testbed = umockdev_testbed_new();
    UsbPrinter printer(s);
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(UsbPrinter::on_ioctl), &printer);
    if (s.device) {
        GError* error = nullptr;
        if (!umockdev_testbed_attach_ioctl(testbed, DEVICE_NODE, handler, &error))
            usage(error->message);
        const std::string record =
            "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2\n"
            "N: bus/usb/001/002\n"
            "E: SUBSYSTEM=usb\n"
            "E: DEVTYPE=usb_device\n"
            "E: DRIVER=usb\n"
            "E: BUSNUM=001\n"
            "E: DEVNUM=002\n"
            "E: DEVNAME=/dev/bus/usb/001/002\n"
            "A: busnum=1\\n\n"
            "A: devnum=2\\n\n"
            "A: speed=12\\n\n"
            "A: bConfigurationValue=1\\n\n"
            "H: descriptors=" +
            hex_descriptors(s.protocol) + "\n";
        if (!umockdev_testbed_add_from_string(testbed, record.c_str(), &error))
            usage(error->message);
        // The interface, with the device ID the kernel's printer driver read at probe.
        const std::string interface_record =
            "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0\n"
            "E: SUBSYSTEM=usb\n"
            "E: DEVTYPE=usb_interface\n"
            "E: DRIVER=usblp\n"
            "A: bInterfaceClass=07\\n\n"
            "A: ieee1284_id=" +
            printer.device_id() + "\n";
        if (!umockdev_testbed_add_from_string(testbed, interface_record.c_str(), &error))
            usage(error->message);
    }
    if (s.node_mode >= 0) {
        // Others can reach the testbed; only the node's own mode keeps them out.
        gchar* root = umockdev_testbed_get_root_dir(testbed);
        ::chmod(root, 0755);
        ::chmod((std::string(root) + DEVICE_NODE).c_str(), static_cast<mode_t>(s.node_mode));
        g_free(root);
    }

    std::string preload = "libumockdev-preload.so.0";
    if (const char* p = std::getenv("LD_PRELOAD"); p != nullptr && *p)
        preload += std::string(":") + p;
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("LD_PRELOAD", preload.c_str(), 1);
        if (!s.log.empty()) ::setenv("USB_TESTBED_LOG", s.log.c_str(), 1);
        ::execvp(argv[i], argv + i);
        std::perror(argv[i]);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    printer.finish();
    g_object_unref(handler);
    g_object_unref(testbed);  // removes the testbed's directory
    // GLib's type system keeps its allocations to the end of the process; a leak check at exit
    // would report them and change the command's status, which is this program's result.
    std::fflush(nullptr);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}
