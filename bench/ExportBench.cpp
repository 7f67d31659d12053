// The scene export: the PLY writer on 1,000,000 degree-3 records (bytes of file per second, and
// with the file written to disk), and the Export button through ofxhost on the real bundle with
// a 1,000,000-splat degree-3 model, its first press (loading the model at export quality) and a
// second (model cached). The first minus the second is the loading; the second minus the
// writer's time is mostly the GPU read-back (ExportData). VmHWM is the process's peak memory.
// The files are removed when each benchmark ends.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Nimbrel/ExportFile.h"
#include "PlyWriter/SplatFile.h"
#include "ofxhost/Host.h"

namespace {

constexpr uint64_t kSplats = 1000000;

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        const auto path = std::filesystem::path(NIMBREL_BINARY_DIR) / "bench-export";
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// Peak resident memory of the process in MB.
double PeakMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0.0;
}

std::vector<ExportSplatData> Records() {
    std::vector<ExportSplatData> records(kSplats);
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].skip = i % 50 == 0 ? 1 : 0;
        records[i].pos[0] = float(i);
    }
    return records;
}

void Writer(benchmark::State& state) {
    const std::vector<ExportSplatData> records = Records();
    const ExportedModel model{3, 1, kSplats};
    const bool toDisk = state.range(0) != 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const FileBytes file = MakeExportPly(records, {&model, 1});
        if (toDisk) {
            WriteWholeFile(Folder() / "writer.ply", file.View());
        }
        bytes += file.mSize;
    }
    state.SetBytesProcessed(int64_t(bytes));
    state.SetLabel(toDisk ? "bytes and file" : "bytes");
    std::filesystem::remove(Folder() / "writer.ply");
}
BENCHMARK(Writer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void ExportButton(benchmark::State& state) {
    const auto model = Folder() / "model.ply";
    plywriter::WriteRandomSplatFile(model, kSplats, 1, plywriter::Layout{3, true, false});
    ::setenv("NIMBREL_SAVE_PATH", (Folder() / "scene.ply").c_str(), 1);
    for (auto _ : state) {
        state.PauseTiming();
        ofxhost::Host host(ofxhost::HostKind::Generic);
        host.LoadBundle(NIMBREL_BUNDLE);
        host.Load();
        host.Describe();
        host.DescribeInContext(kOfxImageEffectContextGeneral);
        ofxhost::Effect* instance = nullptr;
        host.CreateInstance(kOfxImageEffectContextGeneral, &instance);
        instance->GetParam("3").SetValue({{}, {}, model.string()});
        double milliseconds[2] = {};
        state.ResumeTiming();
        for (double& ms : milliseconds) {
            const auto start = std::chrono::steady_clock::now();
            if (host.InstanceChanged(*instance, kOfxChangeUserEdited, kOfxTypeParameter, "1696") != kOfxStatOK) {
                state.SkipWithError("the export failed");
            }
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
        state.PauseTiming();
        state.counters["first_ms"] = milliseconds[0];
        state.counters["second_ms"] = milliseconds[1];
        host.DestroyInstance(*instance);
        host.Unload();
        state.ResumeTiming();
    }
    state.counters["VmHWM_MB"] = PeakMegabytes();
    std::filesystem::remove(model);
    std::filesystem::remove(Folder() / "scene.ply");
}
BENCHMARK(ExportButton)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
