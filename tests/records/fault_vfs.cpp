// SPDX-License-Identifier: MIT
#include "records/fault_vfs.h"

#include <cstddef>

namespace test {

namespace {

// Wraps SQLite's default VFS so that chosen calls can be made to fail. The constructor registers
// the wrapper as the default; x_open then puts the real file behind a File, and the x_ functions
// forward to it. Those that can be faulted first ask FaultVfs::fails, which counts the call and
// decides. C callbacks get no FaultVfs, so they reach it through active and real_vfs: one instance
// may live at a time, and connections opened through it must be closed before it goes.
FaultVfs* active = nullptr;
sqlite3_vfs* real_vfs = nullptr;

// base must stay the first member: SQLite hands back a sqlite3_file*, and real() casts it to
// File*.
struct File {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* f) {
    return reinterpret_cast<File*>(f)->real;
}

bool fails(Fault kind) {
    return active != nullptr && active->fails(kind);
}

int x_close(sqlite3_file* f) {
    const int rc = real(f)->pMethods != nullptr ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
    return rc;
}
int x_read(sqlite3_file* f, void* to, int n, sqlite3_int64 at) {
    // Asked before forwarding, so a faulted read leaves the buffer untouched; likewise a faulted
    // write puts no byte in the file.
    if (fails(Fault::Read)) return SQLITE_IOERR_READ;
    return real(f)->pMethods->xRead(real(f), to, n, at);
}
int x_write(sqlite3_file* f, const void* from, int n, sqlite3_int64 at) {
    if (fails(Fault::Write)) return SQLITE_IOERR_WRITE;
    return real(f)->pMethods->xWrite(real(f), from, n, at);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
    return real(f)->pMethods->xTruncate(real(f), size);
}
int x_sync(sqlite3_file* f, int flags) {
    if (fails(Fault::Sync)) return SQLITE_IOERR_FSYNC;
    return real(f)->pMethods->xSync(real(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
}
int x_lock(sqlite3_file* f, int level) {
    // An I/O error, not SQLITE_BUSY, so SQLite's busy handler does not retry it.
    if (fails(Fault::Lock)) return SQLITE_IOERR_LOCK;
    return real(f)->pMethods->xLock(real(f), level);
}
int x_unlock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xUnlock(real(f), level);
}
int x_check_reserved(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int x_sector_size(sqlite3_file* f) {
    return real(f)->pMethods->xSectorSize(real(f));
}
int x_device(sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
    if (fails(Fault::ShmMap)) return SQLITE_IOERR_SHMMAP;
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, p);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) {
    real(f)->pMethods->xShmBarrier(real(f));
}
int x_shm_unmap(sqlite3_file* f, int del) {
    return real(f)->pMethods->xShmUnmap(real(f), del);
}
// Pages reached through a memory map do not pass x_read, so they are neither counted nor failed as
// reads.
int x_fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** p) {
    return real(f)->pMethods->xFetch(real(f), at, n, p);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
    return real(f)->pMethods->xUnfetch(real(f), at, p);
}

// Filled by position: the order must follow sqlite3_io_methods. Version 3 tells SQLite that the
// shared-memory and fetch entries are present.
const sqlite3_io_methods METHODS = {
    3,           x_close,   x_read,     x_write,          x_truncate,     x_sync,
    x_file_size, x_lock,    x_unlock,   x_check_reserved, x_file_control, x_sector_size,
    x_device,    x_shm_map, x_shm_lock, x_shm_barrier,    x_shm_unmap,    x_fetch,
    x_unfetch,
};

constexpr std::size_t ALIGN = alignof(std::max_align_t);
// Rounded up so the real file behind File is aligned for any type: with ALIGN 16, a size of 16
// stays 16 and 24 would become 32.
constexpr std::size_t HEAD = (sizeof(File) + ALIGN - 1) / ALIGN * ALIGN;

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
    auto* file = reinterpret_cast<File*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + HEAD);
    // Cleared first, so an open that fails early leaves null here for the test below, not whatever
    // the memory held.
    file->real->pMethods = nullptr;
    const int rc = real_vfs->xOpen(real_vfs, name, file->real, flags, out);
    // A file the real VFS did not open has no methods: SQLite then calls none of ours.
    f->pMethods = file->real->pMethods != nullptr ? &METHODS : nullptr;
    return rc;
}
int x_delete(sqlite3_vfs*, const char* name, int sync) {
    return real_vfs->xDelete(real_vfs, name, sync);
}
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return real_vfs->xAccess(real_vfs, name, flags, out);
}
int x_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return real_vfs->xFullPathname(real_vfs, name, n, out);
}
int x_randomness(sqlite3_vfs*, int n, char* out) {
    return real_vfs->xRandomness(real_vfs, n, out);
}
int x_sleep(sqlite3_vfs*, int us) {
    return real_vfs->xSleep(real_vfs, us);
}
int x_current_time(sqlite3_vfs*, double* t) {
    return real_vfs->xCurrentTime(real_vfs, t);
}
int x_last_error(sqlite3_vfs*, int n, char* out) {
    return real_vfs->xGetLastError(real_vfs, n, out);
}
int x_current_time64(sqlite3_vfs*, sqlite3_int64* t) {
    return real_vfs->xCurrentTimeInt64(real_vfs, t);
}

}  // namespace

const char* fault_name(Fault f) {
    switch (f) {
        case Fault::Read:
            return "read";
        case Fault::Write:
            return "write";
        case Fault::Sync:
            return "sync";
        case Fault::Lock:
            return "lock";
        case Fault::ShmMap:
            return "shared-memory map";
    }
    return "?";
}

FaultVfs::FaultVfs() {
    // Looked up before registering, or the default found would be this wrapper itself.
    real_ = sqlite3_vfs_find(nullptr);
    real_vfs = real_;
    vfs_.iVersion = 2;
    // SQLite allocates this many bytes per open file: our head, then the real VFS's own part at
    // HEAD.
    vfs_.szOsFile = static_cast<int>(HEAD) + real_->szOsFile;
    vfs_.mxPathname = real_->mxPathname;
    vfs_.zName = "vudovo-faults";
    vfs_.xOpen = x_open;
    vfs_.xDelete = x_delete;
    vfs_.xAccess = x_access;
    vfs_.xFullPathname = x_full_pathname;
    vfs_.xRandomness = x_randomness;
    vfs_.xSleep = x_sleep;
    vfs_.xCurrentTime = x_current_time;
    vfs_.xGetLastError = x_last_error;
    vfs_.xCurrentTimeInt64 = x_current_time64;
    // Set before registering, so that calls are counted from the first.
    active = this;
    sqlite3_vfs_register(&vfs_, 1);
}

FaultVfs::~FaultVfs() {
    sqlite3_vfs_unregister(&vfs_);
    // Registering a VFS again is allowed, and makes the real one the default once more.
    sqlite3_vfs_register(real_, 1);
    active = nullptr;
}

void FaultVfs::fail(Fault kind, int nth, bool persistent) {
    // Must come first: it zeroes the counts, so `nth` runs from now, and would wipe the settings
    // below.
    clear();
    kind_ = kind;
    nth_ = nth;
    persistent_ = persistent;
}

void FaultVfs::clear() {
    calls_ = {};
    // Zero alone disarms the fault, so kind_ may keep its old value.
    nth_ = 0;
    fired_ = false;
    persistent_ = false;
}

bool FaultVfs::fails(Fault kind) {
    // Counted even when no fault is set. After fail(Read, 3), reads 1 and 2 pass and 3 fails; 4
    // passes unless persistent. Calls of other kinds do not advance the read count.
    const int n = ++calls_[static_cast<int>(kind)];
    if (nth_ == 0 || kind != kind_) return false;
    if (n == nth_ || (persistent_ && n > nth_)) {
        fired_ = true;
        return true;
    }
    return false;
}

}  // namespace test
