// Paths and temporary files of the virtual printer's stores (the EEPROM file, the pages): a new
// file is written beside its final name and then moved into place, so it never shows half made.
#pragma once

#include <string>

namespace printer {

std::string directory_of(const std::string& path);  // "." for a bare name
std::string name_of(const std::string& path);
// The prefix of the temporaries beside `path`: ".NAME." in its directory.
std::string temporary_prefix(const std::string& path);
// Creates ".NAME.XXXXXX" beside `path` exclusively (a planted link is never followed) with the
// mode a new file gets under the umask; its name goes to `temporary`. Returns the file
// descriptor, or -1 with errno set.
int create_temporary_beside(const std::string& path, std::string& temporary);
// The permission bits a new file gets under the process's umask.
unsigned new_file_mode();

}  // namespace printer
