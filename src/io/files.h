// SPDX-License-Identifier: MIT
// Paths and temporary files of the virtual printer's stores (the EEPROM file, the pages): a new
// file is written beside its final name and then moved into place, so it never shows half made.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace io {

std::string directory_of(const std::string& path);  // "." for a bare name
std::string name_of(const std::string& path);
// Temporaries carry a mark that only this program makes, then mkstemp's six random characters:
// ".eeprom.bin.vudovo-Ab3xYz". A user's ".eeprom.bin.backup" is never taken for one.
constexpr const char* TEMPORARY_MARK = ".vudovo-";
constexpr std::size_t TEMPORARY_RANDOM = 6;
// The prefix of the temporaries beside `path`: ".NAME.vudovo-" in its directory.
std::string temporary_prefix(const std::string& path);
// Whether a file name is one of our temporaries (".NAME.vudovo-XXXXXX").
bool is_our_temporary(const std::string& name);
// Removes our temporaries in `dir` whose names begin with `prefix`, that this user owns and that
// were last written at least `min_age_s` seconds ago: left by a session that was killed.
void remove_stale_temporaries(const std::string& dir, const std::string& prefix,
                              unsigned min_age_s);
// The whole of `n` bytes written, through short writes and EINTR; false with errno set where
// the file took no more (EIO where a write took nothing without a reason).
bool write_all(int fd, const void* bytes, std::size_t n);
// A directory's entries made durable (a file system that cannot sync a directory passes).
bool fsync_directory(const std::string& dir);
// Creates ".NAME.vudovo-XXXXXX" beside `path` exclusively (a planted link is never followed) with
// `mode`, or the mode a new file gets under the umask (0); its name goes to `temporary`. Returns
// the file descriptor, or -1 with errno set.
int create_temporary_beside(const std::string& path, std::string& temporary, unsigned mode = 0);
// The process's umask, read without changing it (so that no thread sees it change).
unsigned process_umask();
// The umask that /proc/self/status' text gives ("Umask:\t0022"), or nothing.
std::optional<unsigned> umask_in_status(const std::string& status);
// The permission bits a new file gets under the process's umask, as it was at the first call.
unsigned new_file_mode();
// A new file of `size` bytes written whole beside its name, synced, and linked into place: never
// over a file that is there, never half written under its name. With `mode` its permission bits
// from the start (0: what the umask gives). Returns nothing, or errno with `exists` telling that
// the name was taken meanwhile.
int write_new_file(const std::string& path, const void* bytes, std::size_t size, unsigned mode,
                   bool& exists);

}  // namespace io
