// Keying and grouping of 1,000,000 synthetic listed files (60-byte paths, ids of the same length, one name
// and size in ten shared by two files), in fast mode (name and size) and in deep mode (a 32-digit service
// hash). Reports the memory the scan keeps per file and the CPU time of the whole pass, groups sent to a
// window that drops them included. Targets: at most 300 bytes per file and 2 s of CPU.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include <unordered_map>
#include <unordered_set>

#include "scanner/events.h"
#include "scanner/size_text.h"
#include "scanner/scan_context.h"

namespace {

// Heap bytes in use (small blocks and mapped ones), as malloc counts them: the scan's own blocks included.
std::int64_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<std::int64_t>(m.uordblks + m.hblkhd);
}

}  // namespace

namespace {

using qd::scanner::ScanContext;
using qd::ScanFile;

constexpr std::size_t kFiles = 1'000'000;

class DroppingApp final : public qd::shell::AppHandle {
 public:
  void emit(std::string_view, std::string payload) override { sent_bytes += payload.size(); }
  qd::shell::SaveDialogResult pick_save_path(std::string) override { return std::optional<std::string>(); }
  std::size_t sent_bytes = 0;
};

// File i of the synthetic listing, written into `f` without new allocations once its texts have grown.
// Names (and sizes and hashes, which follow the name) repeat for one file in ten.
void make_file(std::size_t i, ScanFile& f) {
  const std::size_t n = i % 900'000;
  const std::size_t folder = i / 200;
  // Room for any size_t, though the figures stay small: the compiler checks the widest case.
  char name[32], label[80], hash[40];
  std::snprintf(name, sizeof name, "IMG_%07zu.jpg", n);  // 15 bytes
  std::snprintf(label, sizeof label, "Photos/Holidays 2023/Trip %06zu/Camera roll", folder);  // 44 bytes
  std::snprintf(hash, sizeof hash, "%016zx%016zx", n * std::size_t{0x9E3779B97F4A7C15}, n + 17);
  f.name = name;
  f.path = label;
  f.path += '/';
  f.path += name;  // 60 bytes
  char id[128];
  std::snprintf(id, sizeof id, "/%07zu/Holidays 2023/Trip %06zu/Camera roll/%s", i, folder, name);
  f.id = id;
  f.id.resize(60, '_');  // 60 bytes, unique per file
  f.modified = "2024-03-05T10:20:30Z";
  f.size = 1000 + (n * 7919) % 5'000'000;
  f.hash = hash;
}

void key_all(benchmark::State& state, bool deep, bool window = true) {
  for (auto _ : state) {
    state.PauseTiming();
    auto app = std::make_shared<DroppingApp>();
    ScanFile f;
    make_file(0, f);
    const auto before = heap_in_use();
    auto ctx = std::make_unique<ScanContext>();
    if (window) ctx->app = app;
    ctx->deep = deep;
    state.ResumeTiming();

    for (std::size_t i = 0; i < kFiles; ++i) {
      make_file(i, f);
      qd::scanner::key_file(*ctx, f);
    }

    state.PauseTiming();
    state.counters["bytes_per_file"] = static_cast<double>(heap_in_use() - before) / kFiles;
    state.counters["groups"] = static_cast<double>(ctx->duplicate_groups.groups().size());
    state.counters["event_MB"] = static_cast<double>(app->sent_bytes) / 1e6;
    if (ctx->scanned_files != kFiles) state.SkipWithError("not every file was counted");
    ctx.reset();
    state.ResumeTiming();
  }
}

void BM_FastKeys(benchmark::State& state) { key_all(state, false); }
void BM_DeepServiceHashKeys(benchmark::State& state) { key_all(state, true); }
// Without a window: no event is written, so this is the keying and grouping alone.
void BM_FastKeysNoWindow(benchmark::State& state) { key_all(state, false, false); }

// For comparison, the plain layout: a copy of every ScanFile in a vector per key, std::string keys in
// node-based maps, and a set of id strings.
void BM_PlainLayoutFastKeys(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto app = std::make_shared<DroppingApp>();
    ScanFile f;
    const auto before = heap_in_use();
    auto taken = std::make_unique<std::unordered_set<std::string>>();
    auto groups = std::make_unique<std::unordered_map<std::string, std::vector<ScanFile>>>();
    auto emitted = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    state.ResumeTiming();

    for (std::size_t i = 0; i < kFiles; ++i) {
      make_file(i, f);
      if (!taken->insert(f.id).second) continue;
      std::string key = f.name + "::" + std::to_string(f.size);
      auto& group = (*groups)[key];
      group.push_back(f);
      const std::size_t n = group.size();
      auto it = emitted->find(key);
      if (n < 2 || (it != emitted->end() && n != 2 && n < 2 * it->second)) continue;
      qd::DuplicateGroup g{key, f.name, qd::scanner::format_size(f.size), f.size, {}, ""};
      for (const auto& member : group) g.files.push_back({member.id, member.path, member.modified.substr(0, 10)});
      qd::scanner::emit_duplicate_group_event(app.get(), g);
      (*emitted)[key] = n;
    }

    state.PauseTiming();
    state.counters["bytes_per_file"] = static_cast<double>(heap_in_use() - before) / kFiles;
    taken.reset();
    groups.reset();
    emitted.reset();
    state.ResumeTiming();
  }
}

// The synthetic listing alone, to tell its cost from the keying's.
void BM_ListingOnly(benchmark::State& state) {
  ScanFile f;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFiles; ++i) {
      make_file(i, f);
      benchmark::DoNotOptimize(f.id.data());
    }
  }
}

// The event text of 100,000 groups of two files, as the window variants write them.
void BM_GroupEventsOnly(benchmark::State& state) {
  qd::DuplicateGroup g{"IMG_0000001.jpg::123456", "IMG_0000001.jpg", "120.56 KB", 123456,
                       {{std::string(60, 'a'), std::string(60, 'p'), "2024-03-05"},
                        {std::string(60, 'b'), std::string(60, 'q'), "2024-03-05"}},
                       ""};
  DroppingApp app;
  for (auto _ : state) {
    for (int i = 0; i < 100'000; ++i) qd::scanner::emit_duplicate_group_event(&app, g);
  }
}

BENCHMARK(BM_FastKeys)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeepServiceHashKeys)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FastKeysNoWindow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainLayoutFastKeys)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GroupEventsOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListingOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
