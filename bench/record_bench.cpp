// SPDX-License-Identifier: MIT
// The service record's costs, each beside its reference in the same run: a write's commit
// against a bare fsync of a file on the same disk; records, backups and undo's read over
// records of growing size, whose time per item shown must stay flat.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "operations/plans.h"
#include "records/import.h"
#include "records/reading.h"
#include "records/service_record.h"

namespace {

namespace fs = std::filesystem;

std::string bench_path(const std::string& name) {
    return (fs::temp_directory_path() /
            ("vudovo-record-bench-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

void remove_record(const std::string& p) {
    for (const char* end : {"", "-wal", "-shm"}) fs::remove(p + end);
}

long peak_kb() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The reference: a line appended to a file and synced, as the text journal did.
void BM_FsyncOfAFile(benchmark::State& state) {
    const std::string p = bench_path("fsync");
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const std::string line(160, 'x');
    for (auto _ : state) {
        benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
        ::fsync(fd);
    }
    ::close(fd);
    fs::remove(p);
}
BENCHMARK(BM_FsyncOfAFile)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// A write's row committed as the watch commits it, before the frame's last byte.
void BM_CommitAWrite(benchmark::State& state) {
    const std::string p = bench_path("commit");
    remove_record(p);
    std::string error;
    auto record = records::ServiceRecord::begin(
        records::Database::open(p, records::Database::Access::Write, error),
        {"S", "/dev/parport0", "RUVIZ VUDOVO 710", "", "", "eeprom restore", ""}, error);
    int i = 0;
    for (auto _ : state) record->write(i++ & 0xFF, 0, 0x90);
    record.reset();
    remove_record(p);
}
BENCHMARK(BM_CommitAWrite)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// A record of `sessions` sessions of two writes each on `ports` ports, made once per size.
const std::string& record_of(int sessions, int ports) {
    static std::map<std::pair<int, int>, std::string> made;
    auto& p = made[{sessions, ports}];
    if (!p.empty()) return p;
    p = bench_path(std::to_string(sessions) + "-" + std::to_string(ports));
    remove_record(p);
    std::string error;
    auto db = records::Database::open(p, records::Database::Access::Write, error);
    db->exec("PRAGMA synchronous = OFF");
    db->transaction([&]() -> std::optional<std::string> {
        records::Statement s(db->handle(),
                             "INSERT INTO sessions(id, started, port, device, backup) "
                             "VALUES (?, ?, ?, 'RUVIZ VUDOVO 710', ?)");
        records::Statement w(db->handle(),
                             "INSERT INTO writes(session, time, address, value, old, name) "
                             "VALUES (?, '2026-12-24T00:00:00Z', ?, 0, 144, 'x')");
        for (int i = 0; i < sessions; ++i) {
            char id[40], started[32];
            std::snprintf(id, sizeof id, "20261224T%06dZ-%d", i, 1000 + i);
            std::snprintf(started, sizeof started, "2026-12-24T%06dZ", i);
            s.reset();
            s.bind(1, std::string(id)).bind(2, std::string(started));
            s.bind(3, "/dev/port" + std::to_string(i % ports));
            s.bind(4, "/state/backups/" + std::string(id) + ".bin");
            s.step();
            for (int a : {0x2C, 0x2D}) {
                w.reset();
                w.bind(1, std::string(id)).bind(2, std::int64_t{a});
                w.step();
            }
        }
        return std::nullopt;
    });
    return p;
}

void BM_ListSessions(benchmark::State& state) {
    const std::string& p = record_of(static_cast<int>(state.range(0)), 10);
    std::string error;
    auto db = records::Database::open(p, records::Database::Access::Read, error);
    std::size_t listed = 0;
    for (auto _ : state) {
        listed = 0;
        records::list_sessions(db.get(), {}, [&](records::SessionRecord&& r) {
            benchmark::DoNotOptimize(records::session_summary(r));
            ++listed;
        });
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * listed));
    state.counters["peak_rss_MB"] = static_cast<double>(peak_kb()) / 1024.0;
}
BENCHMARK(BM_ListSessions)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// What backups does with the record: every session read, and the session a bare undo takes on
// each of its ports.
void BM_BackupsOverPorts(benchmark::State& state) {
    const int ports = static_cast<int>(state.range(0));
    const std::string& p = record_of(ports, ports);
    std::string error;
    auto db = records::Database::open(p, records::Database::Access::Read, error);
    for (auto _ : state) {
        records::JournalRead read;
        records::read_sessions(db.get(), read);
        benchmark::DoNotOptimize(operations::default_undos(read.sessions));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ports));
}
BENCHMARK(BM_BackupsOverPorts)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Undo's read of one session of 100,000 writes.
void BM_ReadALargeSessionForUndo(benchmark::State& state) {
    const std::string p = bench_path("large");
    remove_record(p);
    std::string error;
    {
        auto db = records::Database::open(p, records::Database::Access::Write, error);
        db->exec(
            "PRAGMA synchronous = OFF;"
            "INSERT INTO sessions(id, started, port, device, backup) VALUES "
            "('S', '2026-12-24T00:00:00Z', '/dev/parport0', 'd', '/b/s.bin');"
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)"
            " INSERT INTO writes(session, time, address, value, old, name) SELECT 'S', "
            "'2026-12-24T00:00:00Z', i % 256, 0, 144, 'x' FROM n;");
    }
    auto db = records::Database::open(p, records::Database::Access::Read, error);
    for (auto _ : state) {
        records::JournalRead read;
        records::read_sessions(db.get(), read,
                               [](const records::JournalEntry& e) { return e.session == "S"; });
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 100000);
    db.reset();
    remove_record(p);
}
BENCHMARK(BM_ReadALargeSessionForUndo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
