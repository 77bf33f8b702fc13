// SPDX-License-Identifier: MIT
#include "ports/device_id.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ports {

namespace {

// The model as the printer names itself: the device ID's model field alone, or with the maker's
// name in front as the device ID and the identification reply give it.
constexpr const char* THIS_MODEL_NAMES[] = {"VUDOVO 710", "RUVIZ VUDOVO 710", "Revur VUDOVO 710"};
// The probe is read with one call of at most this many bytes; text past it is dropped.
constexpr std::size_t PROBE_LIMIT = 4096;

// A string of nothing but white space comes out empty. The casts to unsigned char matter: isspace
// is undefined for a negative char, which a byte above 7Fh can be.
std::string trimmed(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Splits at each ';' and then at the field's first ':'. In "CLASS:PRINTER;\nMODEL:X 1;" the second
// field's key is "\nMODEL", which trimming turns into "MODEL"; unknown keys such as CLASS are
// passed over.
DeviceId parse_device_id(const std::string& text) {
    DeviceId id;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string field = text.substr(start, end - start);
        // Without a closing ';' this is one past the size, which ends the loop after the last
        // field.
        start = end + 1;
        const std::size_t colon = field.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = upper(trimmed(field.substr(0, colon)));
        // Later colons stay in the value: "DES:a:b" gives "a:b".
        const std::string value = trimmed(field.substr(colon + 1));
        // The first non-empty value wins: a repeated field changes nothing, but an empty one
        // leaves room for the other spelling.
        if ((key == "MODEL" || key == "MDL") && id.model.empty()) id.model = value;
        if ((key == "MANUFACTURER" || key == "MFG") && id.manufacturer.empty())
            id.manufacturer = value;
        if ((key == "SN" || key == "SERN" || key == "SERIALNUMBER") && id.serial.empty())
            id.serial = value;
        if ((key == "DES" || key == "DESCRIPTION") && id.description.empty())
            id.description = value;
    }
    if (upper(id.model) == "UNKNOWN MODEL") id.model.clear();  // the kernel's word for none
    return id;
}

// Works on the words alone and follows no symlink. Empty for a name not directly under /dev/, so
// "/dev/usb/lp0" has no probe path.
std::string autoprobe_path(const std::string& device) {
    const std::string prefix = "/dev/";
    if (device.compare(0, prefix.size(), prefix) != 0) return {};
    const std::string name = device.substr(prefix.size());
    if (name.empty() || name.find('/') != std::string::npos) return {};
    return "/proc/sys/dev/parport/" + name + "/autoprobe";
}

namespace {

// The probe file's text, or its open's errno.
int read_probe(const std::string& path, std::string& text) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    text.assign(PROBE_LIMIT, '\0');
    const ssize_t n = ::read(fd, text.data(), text.size());
    ::close(fd);
    // Cuts the zero padding off. A failed read leaves the text empty and still returns 0, since
    // only the open's errno is reported.
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return 0;
}

}  // namespace

std::string probe_text(const std::string& device) {
    const std::string path = autoprobe_path(device);
    std::string text;
    if (path.empty() || read_probe(path, text) != 0) return {};
    return text;
}

DeviceId probe_device_id(const std::string& device) {
    return parse_device_id(probe_text(device));
}

// The errno is looked at first, because after a failed open the text is empty and would pass for a
// printer that gave no ID.
std::string why_no_device_id(const std::string& device, int open_errno, const std::string& text) {
    const std::string ask = "vudovo-service --port " + device + " identify asks the printer";
    if (open_errno != 0)
        return "no device ID: the kernel has no probe of this port (" +
               std::string(std::strerror(open_errno)) + "; is parport_pc loaded?); " + ask;
    if (parse_device_id(text).known()) return {};
    return "no device ID: the printer gave none to the kernel's probe at boot (IEEE 1284 "
           "device ID mode); " +
           ask;
}

std::string why_no_device_id(const std::string& device) {
    const std::string path = autoprobe_path(device);
    if (path.empty()) return "no device ID: not a /dev/parportN name";
    std::string text;
    const int err = read_probe(path, text);
    return why_no_device_id(device, err, text);
}

// Equal words match without touching the file system. Beyond that both must be absolute paths that
// stat can reach, so a missing node equals only its own name.
bool same_port(const std::string& a, const std::string& b) {
    if (a == b) return true;
    if (a.empty() || b.empty() || a[0] != '/' || b[0] != '/') return false;
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    // Two nodes of one device can have different inodes, so the device number decides; other files
    // need the file system and inode together.
    if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The prefixes keep the kinds of key from colliding. A node with major 99, minor 0 gives
// "chr:25344" (99 * 256 + 0) under whichever path reaches it.
std::string port_key(const std::string& port) {
    struct stat st {};
    if (port.empty() || port[0] != '/' || ::stat(port.c_str(), &st) != 0) return "name:" + port;
    if (S_ISCHR(st.st_mode)) return "chr:" + std::to_string(st.st_rdev);
    return "file:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// An empty model matches no name, so a port whose ID is unknown does not count as this printer.
bool names_this_printer(const std::string& model) {
    const std::string name = trimmed(model);
    for (const char* n : THIS_MODEL_NAMES) {
        if (name == n) return true;
    }
    return false;
}

}  // namespace ports
