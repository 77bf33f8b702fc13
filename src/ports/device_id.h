// SPDX-License-Identifier: MIT
// The printer's IEEE 1284 device ID as the port tells it without any traffic of the program's
// own: the kernel's parport probe in /proc/sys/dev/parport/NAME/autoprobe. Used to say which
// printer is attached and to refuse another model before the destination step writes its EEPROM.
#pragma once

#include <string>

#include "io/shown_text.h"

namespace ports {

struct DeviceId {
    std::string manufacturer;
    std::string model;
    std::string serial;       // SN:, SERN: or SERIALNUMBER:, where the printer gives one
    std::string description;  // DES: or DESCRIPTION:
    bool known() const { return !model.empty(); }
    std::string text() const { return manufacturer.empty() ? model : manufacturer + " " + model; }
    // text() as a terminal or a message may show it.
    std::string shown() const;
};

// Fields of the kernel's autoprobe text ("CLASS:PRINTER;\nMODEL:...;\nMANUFACTURER:...;") or of
// a device ID string ("MFG:...;MDL:...;"), in either spelling.
DeviceId parse_device_id(const std::string& text);
// The probe file of a ppdev node (/dev/parport0: /proc/sys/dev/parport/parport0/autoprobe).
std::string autoprobe_path(const std::string& device);
// The device ID the kernel probed for the port, or nothing known.
DeviceId probe_device_id(const std::string& device);
// The kernel's probe text for the port as it stands, or empty.
std::string probe_text(const std::string& device);
// Why the kernel's probe of a port names no printer, for --list-ports: the probe file's absence
// (`open_errno` of opening it), or the text it held (`text`, read whole).
std::string why_no_device_id(const std::string& device, int open_errno, const std::string& text);
// The same for a port as it is now: empty where the probe names a printer.
std::string why_no_device_id(const std::string& device);
// Whether a model name (of a device ID, or as the printer reports it) is the printer this
// program is for: the whole name, trimmed, with or without the maker's name in front, in the case
// the printer gives it. A longer name ("VUDOVO 7100", "NOT A VUDOVO 710") is another model.
bool names_this_printer(const std::string& model);
inline std::string DeviceId::shown() const {
    return io::shown_text(text());
}

// Whether two --port values name one port: the same words, or two paths of one device node (a
// udev symlink such as /dev/printers/vudovo and /dev/parport0). USB selectors compare as words.
bool same_port(const std::string& a, const std::string& b);
// A key that two ports share when they are one device: the device number of a character
// device, the inode of another file, else the words. Grouping by it takes one stat a port.
std::string port_key(const std::string& port);

inline bool is_this_printer(const DeviceId& id) {
    return names_this_printer(id.model);
}

}  // namespace ports
