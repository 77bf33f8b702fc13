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

// The pages a session prints, as sheets: the check page, the head angular pattern with the
// Bi-D checks (one sheet of patterns), and a blank page.
const printer::Sheet& sheet_of(int which) {
    static const std::vector<printer::Sheet> sheets = [] {
        std::vector<printer::Sheet> v;
        auto printed = [](void (*print)()) {
            machine::VirtualClock clock;
            machine::ScriptedKeys keys(clock);
            io::Trace trace;
            printer::VirtualPrinter printer(clock, trace);
            machine::Machine pc(clock, keys, &printer);
            vudovo::lpt_base = pc.bios_lpt1_base();
            print();
            printer.finish();
            return printer.pages().last_page()->copy();
        };
        v.push_back(printed([] { vudovo::send_check_pattern_page(-2, 400); }));
        v.push_back(printed([] {
            vudovo::print_head_angular_pattern();
            for (int value = -3; value <= 3; ++value) vudovo::print_bidi_check(value);
        }));
        v.emplace_back();  // an A4 sheet with no ink
        return v;
    }();
    return sheets[static_cast<std::size_t>(which)];
}

constexpr const char* PAGE_NAMES[] = {"check", "patterns", "blank"};

// The page's PNG through libpng at a level, a zlib strategy and a filter set: bytes and time.
void BM_EncodePng(benchmark::State& state) {
    const printer::Sheet& sheet = sheet_of(static_cast<int>(state.range(0)));
    printer::PngSettings settings;
    settings.level = static_cast<int>(state.range(1));
    settings.strategy = static_cast<int>(state.range(2));
    settings.filters = static_cast<int>(state.range(3));
    std::vector<std::uint8_t> png;
    for (auto _ : state) {
        if (auto e = printer::encode_sheet_png(sheet, png, settings))
            state.SkipWithError(e->c_str());
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["bytes"] = static_cast<double>(png.size());
    state.SetLabel(PAGE_NAMES[state.range(0)]);
}
BENCHMARK(BM_EncodePng)
    ->ArgNames({"page", "level", "strategy", "filters"})
    ->ArgsProduct({{0, 1, 2}, {1, 6, 9}, {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE}, {0x08, 0xF8}})
    ->Unit(benchmark::kMillisecond);

// The same page's unfiltered rows through plain zlib at level 1, in the same run: the reference
// the PNG figures are read against.
void BM_EncodePagePlainZlibLevel1(benchmark::State& state) {
    const printer::Sheet& sheet = sheet_of(static_cast<int>(state.range(0)));
    const std::size_t line = static_cast<std::size_t>(sheet.row_bytes()) + 1;
    std::vector<std::uint8_t> filtered(line * static_cast<std::size_t>(sheet.height()), 0);
    for (int y = 0; y < sheet.height() && !sheet.blank(); ++y)
        std::memcpy(&filtered[static_cast<std::size_t>(y) * line + 1], sheet.row(y), line - 1);
    std::vector<std::uint8_t> out(::compressBound(static_cast<uLong>(filtered.size())));
    uLongf size = 0;
    for (auto _ : state) {
        size = static_cast<uLongf>(out.size());
        ::compress2(out.data(), &size, filtered.data(), static_cast<uLong>(filtered.size()), 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.SetLabel(PAGE_NAMES[state.range(0)]);
}
BENCHMARK(BM_EncodePagePlainZlibLevel1)
    ->ArgName("page")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);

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
