// SPDX-License-Identifier: MIT
// Speed of the check pattern page: generating it into a null sink (the program's side), and the
// virtual printer decoding and rendering it, and writing the page as a PNG.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "link/port.h"
#include "machine/machine.h"
#include "patterns/patterns.h"
#include "printer/png_writer.h"
#include "printer/virtual_printer.h"

namespace {

// A printer that takes every byte at once and keeps nothing but the count.
class NullSink final : public machine::LptDevice {
  public:
    std::uint16_t base() const override { return 0x378; }
    std::uint8_t bios_print(std::uint8_t, machine::ForwardPath) override {
        ++bytes;
        return 0x90;
    }
    void bios_print_run(const std::uint8_t*, std::size_t count, machine::ForwardPath,
                        machine::Clock& clock, std::uint64_t call_us) override {
        clock.charge_us(call_us * count);  // nothing here looks at the clock between bytes
        bytes += count;
    }
    std::uint8_t bios_status() override { return 0x90; }
    std::uint8_t read_register(int) override { return 0xD8; }
    void write_register(int, std::uint8_t) override {}
    std::size_t bytes = 0;
};

std::string page_bytes() {
    machine::VirtualClock clock;
    machine::ScriptedKeys keys(clock);
    io::Trace trace;
    printer::VirtualPrinter printer(clock, trace);
    machine::Machine pc(clock, keys, &printer);
    vudovo::lpt_base = pc.bios_lpt1_base();
    vudovo::send_check_pattern_page(-2, 400);
    return printer.received_bytes();
}

void BM_GenerateCheckPage(benchmark::State& state) {
    machine::VirtualClock clock;
    machine::ScriptedKeys keys(clock);
    NullSink sink;
    machine::Machine pc(clock, keys, &sink);
    vudovo::lpt_base = pc.bios_lpt1_base();
    for (auto _ : state) vudovo::send_check_pattern_page(-2, 400);
    state.SetBytesProcessed(static_cast<std::int64_t>(sink.bytes));
    state.counters["page_bytes"] =
        static_cast<double>(sink.bytes) / static_cast<double>(state.iterations());
    // What the parallel port could carry at its best: 2 MB/s.
    state.counters["port_MBps"] = 2.0;
}
BENCHMARK(BM_GenerateCheckPage)->Unit(benchmark::kMillisecond);

void BM_DecodeAndRenderCheckPage(benchmark::State& state) {
    const std::string bytes = page_bytes();
    for (auto _ : state) {
        machine::VirtualClock clock;
        io::Trace trace;
        printer::VirtualPrinter printer(clock, trace);
        printer.print(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        benchmark::DoNotOptimize(printer.pages().last_page());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size() * state.iterations()));
}
BENCHMARK(BM_DecodeAndRenderCheckPage)->Unit(benchmark::kMillisecond);

void BM_WritePagePng(benchmark::State& state) {
    const std::string bytes = page_bytes();
    machine::VirtualClock clock;
    io::Trace trace;
    printer::VirtualPrinter printer(clock, trace);
    printer.print(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const std::string path = std::filesystem::temp_directory_path() /
                             ("vudovo-bench-" + std::to_string(::getpid()) + ".png");
    for (auto _ : state) {
        std::filesystem::remove(path);
        auto error = printer::write_sheet_png(*printer.pages().last_page(), path);
        if (error) state.SkipWithError(error->c_str());
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_WritePagePng)->Unit(benchmark::kMillisecond);

// The page's PNG in memory, the writer's own encoding, and the same page's filtered rows through
// plain zlib at level 1 (what a writer that compresses every row does), in the same run: the
// ratio of the two is what the blank rows' blocks save.
const printer::Sheet& check_page() {
    static const printer::Sheet sheet = [] {
        const std::string bytes = page_bytes();
        machine::VirtualClock clock;
        io::Trace trace;
        printer::VirtualPrinter printer(clock, trace);
        printer.print(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        return printer.pages().last_page()->copy();
    }();
    return sheet;
}

void BM_EncodePagePng(benchmark::State& state) {
    const printer::Sheet& sheet = check_page();
    std::vector<std::uint8_t> png;
    for (auto _ : state) {
        printer::encode_sheet_png(sheet, png);
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_EncodePagePng)->Unit(benchmark::kMillisecond);

void BM_EncodePagePlainZlibLevel1(benchmark::State& state) {
    const printer::Sheet& sheet = check_page();
    const std::size_t line = static_cast<std::size_t>(sheet.row_bytes()) + 1;
    std::vector<std::uint8_t> filtered(line * static_cast<std::size_t>(sheet.height()));
    for (int y = 0; y < sheet.height(); ++y) {
        filtered[static_cast<std::size_t>(y) * line] = 0;
        std::memcpy(&filtered[static_cast<std::size_t>(y) * line + 1], sheet.row(y), line - 1);
    }
    std::vector<std::uint8_t> out(::compressBound(static_cast<uLong>(filtered.size())));
    uLongf size = 0;
    for (auto _ : state) {
        size = static_cast<uLongf>(out.size());
        ::compress2(out.data(), &size, filtered.data(), static_cast<uLong>(filtered.size()), 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_EncodePagePlainZlibLevel1)->Unit(benchmark::kMillisecond);

// Many pages through one printer, each rendered and written: the time a page and the process's
// peak memory, which must not grow with the number of pages.
void BM_PrintPagesToPng(benchmark::State& state) {
    const std::string bytes = page_bytes();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vudovo-bench-pages-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    machine::VirtualClock clock;
    io::Trace trace;
    printer::VirtualPrinter printer(clock, trace);
    printer.pages().set_pages_directory(dir.string());
    printer.keep_received(false);  // as in a session
    printer.pages().keep_last_page(false);
    for (auto _ : state) {
        printer.print(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        state.PauseTiming();
        for (const auto& f : std::filesystem::directory_iterator(dir)) std::filesystem::remove(f);
        state.ResumeTiming();
    }
    std::filesystem::remove_all(dir);
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["pages"] = static_cast<double>(printer.pages().pages_finished());
}
BENCHMARK(BM_PrintPagesToPng)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
