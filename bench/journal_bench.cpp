// SPDX-License-Identifier: MIT
// Reading the journal back as undo and backups do: a journal of a million lines (about 4,000
// sessions, and one line far too long), streamed with only the sessions kept. Peak memory is
// reported as a counter: it stays near the sessions' size, not the file's.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "records/journal_text.h"
#include "session/write_journal.h"

namespace {

const std::string& journal_file() {
    static const std::string path = [] {
        const std::string p = std::filesystem::temp_directory_path() /
                              ("vudovo-journal-bench-" + std::to_string(::getpid()));
        std::ofstream out(p, std::ios::binary);
        session::WriteJournal j(p, "/dev/parport0", "RUVIZ VUDOVO 710");
        j.set_backup("/home/tech/.local/state/vudovo-service/backups/20261224T000000Z-x.bin");
        std::string line = j.line(0x2C, 0x00, 0x90);
        const std::size_t at = line.find("session=") + 8;
        const std::size_t id_length = line.find(' ', at) - at;
        for (int i = 0; i < 1'000'000; ++i) {
            char id[32];
            std::snprintf(id, sizeof id, "20261224T%06dZ-%d", i / 250, 1000 + i / 250);
            line.replace(at, id_length, id);
            out << line << '\n';
            if (i == 500'000) out << std::string(8 << 20, 'x') << '\n';
        }
        return p;
    }();
    return path;
}

long peak_kb() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_ReadJournalOfAMillionLines(benchmark::State& state) {
    const std::string& path = journal_file();
    std::size_t sessions = 0;
    for (auto _ : state) {
        records::JournalRead read;
        records::read_journal(path, read);
        sessions = read.sessions.size();
        benchmark::DoNotOptimize(read);
    }
    state.counters["sessions"] = static_cast<double>(sessions);
    state.counters["peak_rss_MB"] = static_cast<double>(peak_kb()) / 1024.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ReadJournalOfAMillionLines)->Unit(benchmark::kMillisecond)->Iterations(3);

// An undo's read: only the sessions of one port are kept (here: none of the file's).
void BM_ReadJournalForOnePort(benchmark::State& state) {
    const std::string& path = journal_file();
    for (auto _ : state) {
        records::JournalRead read;
        records::read_journal(path, read,
                              [](const records::JournalEntry& e) { return e.port == "usb"; });
        benchmark::DoNotOptimize(read);
    }
    state.counters["peak_rss_MB"] = static_cast<double>(peak_kb()) / 1024.0;
}
BENCHMARK(BM_ReadJournalForOnePort)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
