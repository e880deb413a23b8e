// How fast a recording can be written, four cells a row. The board's clamp loop makes about
// 50 000 passes a second; the writer should keep twenty times that. The file goes where
// VIREO_BENCH_DIR says (default: the system's temporary folder), so the figures can be taken
// on the disk the rig records to.
//
//   FileAppend      H5File alone: columns already converted, appended in batches as the
//                   writer thread does; bytes_per_row is the file size over the rows.
//   RecorderEndToEnd  a producer delivering pass records to the Recorder (every pass), the
//                   writer thread converting and writing them; rows counted in the file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "recording/h5_file.h"
#include "recording/recorder.h"

namespace {

namespace fs = std::filesystem;
using vireo::recording::Columns;
using vireo::recording::FileHeader;
using vireo::recording::H5File;
using vireo::recording::Recorder;
using vireo::recording::RecordingOptions;
using vireo::recording::SettingsSnapshot;
using vireo::telemetry::PassRecord;

constexpr int kCells = 4;

fs::path BenchFile(const char* name) {
  const char* dir = std::getenv("VIREO_BENCH_DIR");
  fs::path p = dir != nullptr ? fs::path(dir) : fs::temp_directory_path();
  p /= std::string("vireo-bench-") + std::to_string(::getpid()) + "-" + name + ".h5";
  fs::remove(p);
  return p;
}

PassRecord Pass(std::uint64_t k) {
  PassRecord r;
  r.loop_time = static_cast<double>(k) * 20e-6;
  r.dt = 20e-6;
  r.cells = kCells;
  for (std::size_t c = 0; c < kCells; ++c) {
    r.v[c] = -0.065 + 1e-6 * static_cast<double>((k * 7 + c) % 1000);
    r.i[c] = 1e-10 * static_cast<double>((k + c) % 100);
    r.dac[c] = static_cast<std::int16_t>(k % 2048);
  }
  return r;
}

void FileAppend(benchmark::State& state) {
  const auto batch = static_cast<std::size_t>(state.range(0));
  const fs::path path = BenchFile("append");
  std::string error;
  FileHeader h{"Vireo4", "bench", "simulated rig", kCells, 0, {}, {}};
  auto file = H5File::Create(path, h, SettingsSnapshot{0.0, {}, "{}", ""}, true, &error);
  if (!file) {
    state.SkipWithError(error.c_str());
    return;
  }
  Columns cols;
  cols.Reserve(batch, kCells);
  for (std::size_t k = 0; k < batch; ++k) cols.Append(Pass(k), 0.0, kCells);
  for (auto _ : state) {
    if (!file->AppendRows(cols, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  file->Flush(&error);
  const auto rows = static_cast<double>(file->rows());
  const auto bytes = static_cast<double>(file->FileBytes());
  file->Close(&error);
  fs::remove(path);
  state.SetItemsProcessed(static_cast<std::int64_t>(rows));
  state.counters["rows_per_s"] = benchmark::Counter(rows, benchmark::Counter::kIsRate);
  state.counters["bytes_per_row"] = rows > 0 ? bytes / rows : 0.0;
}
BENCHMARK(FileAppend)
    ->Arg(1024)
    ->Arg(8192)
    ->Arg(32768)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void RecorderEndToEnd(benchmark::State& state) {
  const fs::path path = BenchFile("recorder");
  Recorder recorder;
  RecordingOptions o;
  o.path = path;
  o.rate_hz = 0;
  o.program_version = "bench";
  o.backend = "simulated rig";
  o.queue_rows = std::size_t{1} << 20;
  std::string error;
  if (!recorder.Start(o, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<PassRecord> batch(512);
  std::uint64_t k = 0;
  for (auto _ : state) {
    for (auto& r : batch) r = Pass(k++);
    recorder.Rows(batch);
  }
  recorder.Stop();  // timed: the rows are on disk when it returns
  const auto st = recorder.Status();
  fs::remove(path);
  state.SetItemsProcessed(static_cast<std::int64_t>(st.rows));
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(st.rows), benchmark::Counter::kIsRate);
  state.counters["drops"] = static_cast<double>(st.drops);
  state.counters["bytes_per_row"] =
      st.rows > 0 ? static_cast<double>(st.file_bytes) / static_cast<double>(st.rows) : 0.0;
}
BENCHMARK(RecorderEndToEnd)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
