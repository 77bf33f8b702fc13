/*
 * Splits paths at the last slash and creates temporaries in the target's own directory, so they
 * can be moved into place within one filesystem.
 */
#include "printer/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace printer {

std::string directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string temporary_prefix(const std::string& path) {
    std::string prefix = directory_of(path);  // appended: GCC 12 misreads "x" + string
    prefix += "/.";
    prefix += name_of(path);
    prefix += '.';
    return prefix;
}

unsigned new_file_mode() {
    // The umask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

int create_temporary_beside(const std::string& path, std::string& temporary) {
    temporary = temporary_prefix(path) + "XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // O_EXCL
    // mkostemp creates the file with mode 0600.
    if (fd >= 0) ::fchmod(fd, new_file_mode());
    return fd;
}

}  // namespace printer
