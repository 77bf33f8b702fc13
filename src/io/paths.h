// SPDX-License-Identifier: MIT
// What a path names, decided once for every layer: whether two paths are one file, whether a
// path lies inside a directory, whether a file or a directory could be made there.
#pragma once

#include <filesystem>
#include <string>

namespace io {

// A path resolved as far as it exists (symlinks, dots), the rest by its names. Where it cannot
// be resolved (a name longer than the file system takes, a loop of links, a directory this user
// may not search), it is taken by its names alone: a check of one path against another must not
// pass because one of them could not be looked at.
std::filesystem::path resolved(const std::string& path);
// Whether two paths name one file: the same inode where both exist, else the same path once
// symlinks and dots are resolved.
bool same_file(const std::string& a, const std::string& b);
// Whether `path` is `dir` or anything inside it, existing or not: both resolved as far as they
// exist (symlinks, dots), the rest by its names.
bool path_inside(const std::string& path, const std::string& dir);
// Whether a directory can be made: the nearest part of its path that exists is a directory this
// process may write. Returns an error text, or empty.
std::string creatable_directory(const std::string& path);
// Whether a file can be made in its directory (or the directory made first); `what` names it in
// the error text ("trace file").
std::string creatable_file(const std::string& path, const char* what);

}  // namespace io
