// SPDX-License-Identifier: MIT
// A test-only SQLite VFS over the system's own, as SQLite's own tests fault theirs: the Nth read,
// write, sync, lock or shared-memory map from now on fails (once, or from then on), and every
// call of each kind is counted. It is the default VFS for as long as it lives.
#pragma once

#include <sqlite3.h>

#include <array>

namespace test {

enum class Fault { Read, Write, Sync, Lock, ShmMap };
constexpr std::array<Fault, 5> FAULTS = {Fault::Read, Fault::Write, Fault::Sync, Fault::Lock,
                                         Fault::ShmMap};
const char* fault_name(Fault f);

class FaultVfs {
  public:
    FaultVfs();
    ~FaultVfs();
    FaultVfs(const FaultVfs&) = delete;
    FaultVfs& operator=(const FaultVfs&) = delete;

    // The `nth` call of `kind` from now fails; with `persistent`, every one after it too.
    void fail(Fault kind, int nth, bool persistent = false);
    // No fault; the counts from zero.
    void clear();
    // Calls of `kind` since the last fail() or clear().
    int calls(Fault kind) const { return calls_[static_cast<int>(kind)]; }
    // Whether the fault was met.
    bool fired() const { return fired_; }

    // For the VFS's C callbacks: whether this call of `kind` fails.
    bool fails(Fault kind);

  private:
    sqlite3_vfs vfs_{};
    sqlite3_vfs* real_ = nullptr;
    std::array<int, 5> calls_{};
    Fault kind_ = Fault::Read;
    int nth_ = 0;  // 0: none
    bool persistent_ = false;
    bool fired_ = false;
};

}  // namespace test
