// The whole program, black-box, per picture: the built program run headless with a folder
// camera on the benchmarks' frame (the centre 1600×1200 of the photo, stored as a JPEG),
// on virtual time, against bare TurboJPEG encodes of that frame in this process (quality
// 75, 4:2:0, BGRX input, preallocated buffer), measured in the same round:
//
//   single   N shots, each a tap and wait-saved           (T(single) − T(start)) / N
//   burst    N/3 taps with the burst option, three each   (T(burst) − T(start)) / pictures
//
// where T(start) is a run that starts the program and quits, so that start-up and the
// orderly end are not counted; each figure is over the bare encode's time per picture.
// Real time and CPU time (all the program's threads, from the child's rusage) are both
// shown. The runs of a round are made in a rotating order, so that the rounds interleave.
//
// Then the latency on the real clock (--realtime): a script dumps the view tree, taps the
// shutter at once and waits for the shot; tap → file complete is the time from the dump
// file's move into place to the image file's, as this process sees them happen (inotify,
// on its own clock: the files' change times have a coarse grain on some file systems).
//
//   BenchProgram [rounds] [shots]          (default 5 rounds, 30 shots)
// The program is the one the build made; LUMIVANE_PROGRAM names another. With
// LUMIVANE_COMPARE naming a second program (another build, "before"), each round runs both,
// in turn, against the same bare encodes, and both are reported. Files go to a
// temporary folder under $LUMIVANE_BENCH_DIR (else /tmp), kept with LUMIVANE_BENCH_KEEP
// set (the runs' logs are there). Run it under `taskset -c N`
// too: the goals hold on one processor.

#include "BenchPhoto.h"
#include "RatioReporter.h"

#include "kit/imageio/JpegWriterTurbo.h"

#include <turbojpeg.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Times {
    double real { 0 }; // seconds
    double cpu { 0 }; // seconds, user + system
};

double seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// Starts the program with `args`, its output to `log`; the child, or -1.
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& log)
{
    std::vector<std::string> all { program };
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = -1;
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
}

// The times of a child started at `started` and ended with `status` and `usage`; a negative
// real time when it did not end with status 0.
Times timesOf(Clock::time_point started, int status, const rusage& usage)
{
    Times times { std::chrono::duration<double>(Clock::now() - started).count(),
        seconds(usage.ru_utime) + seconds(usage.ru_stime) };
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        times.real = -1;
    return times;
}

// Runs the program with `args`, its output to `log`; the times, or a negative real time
// when it did not end with status 0.
Times run(const std::string& program, const std::vector<std::string>& args, const fs::path& log)
{
    auto started = Clock::now();
    pid_t child = spawnProgram(program, args, log);
    if (child < 0)
        return { -1, 0 };
    int status = 0;
    rusage usage {};
    wait4(child, &status, 0, &usage);
    return timesOf(started, status, usage);
}

// Runs the program as run() does while watching `watches` (a folder and the name of a file
// moved or written into it); `seen` gets, for each, the moment it first appeared (seconds
// on the steady clock), or stays negative.
Times runWatched(const std::string& program, const std::vector<std::string>& args, const fs::path& log,
    const std::vector<std::pair<fs::path, std::string>>& watches, std::vector<double>& seen)
{
    seen.assign(watches.size(), -1);
    int notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    std::vector<int> descriptors;
    for (const auto& [folder, name] : watches)
        descriptors.push_back(
            notify < 0 ? -1 : inotify_add_watch(notify, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE));
    auto started = Clock::now();
    pid_t child = spawnProgram(program, args, log);
    if (child < 0) {
        if (notify >= 0)
            close(notify);
        return { -1, 0 };
    }
    int status = 0;
    rusage usage {};
    for (;;) {
        if (wait4(child, &status, WNOHANG, &usage) == child)
            break;
        pollfd ready { notify, POLLIN, 0 };
        if (notify < 0 || poll(&ready, 1, 5) <= 0)
            continue;
        const double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
        alignas(inotify_event) char buffer[4096];
        ssize_t length = read(notify, buffer, sizeof buffer);
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            for (size_t i = 0; i < watches.size(); ++i) {
                if (event->wd == descriptors[i] && event->len && watches[i].second == event->name && seen[i] < 0)
                    seen[i] = now;
            }
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (notify >= 0)
        close(notify);
    return timesOf(started, status, usage);
}

// The bare encode's time per picture over `count` encodes.
Times bareEncodes(const kit::Image& frame, int count)
{
    tjhandle handle = tjInitCompress();
    unsigned long capacity = tjBufSize(frame.width(), frame.height(), TJSAMP_420);
    unsigned char* buffer = tjAlloc(int(capacity));
    rusage before {}, after {};
    getrusage(RUSAGE_SELF, &before);
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        unsigned long size = capacity;
        tjCompress2(handle, frame.data(), frame.width(), frame.bytesPerRow(), frame.height(), TJPF_BGRX, &buffer, &size,
            TJSAMP_420, 75, TJFLAG_NOREALLOC);
    }
    double real = std::chrono::duration<double>(Clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    tjFree(buffer);
    tjDestroy(handle);
    double cpu = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime)
        - seconds(before.ru_stime);
    return { real / count, cpu / count };
}

size_t imagesIn(const fs::path& folder)
{
    size_t count = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("IMG_", 0) == 0 && it->path().extension() == ".JPG")
            ++count;
    }
    return count;
}

void write(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void summarise(const char* what, const std::vector<double>& values, const char* unit = "")
{
    if (values.empty())
        return;
    std::printf("  %-44s %7.3f%s  (%.3f - %.3f, %zu runs)\n", what, median(values), unit,
        *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()),
        values.size());
}

}

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int shots = argc > 2 ? std::max(3, std::atoi(argv[2])) / 3 * 3 : 30;
    const char* named = std::getenv("LUMIVANE_PROGRAM");
    const char* compared = std::getenv("LUMIVANE_COMPARE");
    // Each program with the name its figures go under.
    std::vector<std::pair<std::string, std::string>> programs { { "", named && *named ? named : LUMIVANE_PROGRAM } };
    if (compared && *compared) {
        programs.front().first = "now: ";
        programs.push_back({ "compared: ", compared });
    }

    auto photo = bench::loadPhotoFrame();
    if (!photo) {
        std::printf("BenchProgram skipped: %s\n", photo.error().c_str());
        return 0;
    }
    const kit::Image& frame = **photo;

    const char* base = std::getenv("LUMIVANE_BENCH_DIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/lumivane-benchprogram-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::printf("BenchProgram: no temporary folder under %s\n", base && *base ? base : "/tmp");
        return 1;
    }
    const fs::path work = pattern;
    fs::create_directories(work / "camera");
    kit::JpegEncoder encoder;
    auto stored = encoder.encode(frame, nullptr, 95);
    if (!stored) {
        std::printf("BenchProgram: the frame could not be encoded: %s\n", stored.error().c_str());
        return 1;
    }
    std::ofstream(work / "camera" / "frame.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(stored->data()), std::streamsize(stored->size()));

    const std::string tap = "tap 160 166\n"; // the shutter surface, clear of every control
    std::string single = "wait 1.5\n", burst = "wait 1.5\noption burst 1\n";
    for (int i = 0; i < shots; ++i)
        single += tap + "wait-saved\n";
    for (int i = 0; i < shots / 3; ++i)
        burst += tap + "wait-saved\n";
    write(work / "start.lvs", "wait 1.5\nquit\n");
    write(work / "single.lvs", single + "quit\n");
    write(work / "burst.lvs", burst + "quit\n");
    write(
        work / "latency.lvs", "wait 1.5\ndump " + (work / "marker.json").string() + "\n" + tap + "wait-saved\nquit\n");

    int runNumber = 0;
    auto runScript = [&](const std::string& program, const std::string& script, bool realtime,
                         fs::path* media = nullptr, std::vector<double>* seen = nullptr) {
        fs::path folder = work / ("run" + std::to_string(runNumber++));
        fs::create_directories(folder / "media");
        std::vector<std::string> args { "--headless", "--camera", "folder:" + (work / "camera").string(), "--script",
            (work / script).string(), "--media", (folder / "media").string(), "--settings",
            (folder / "settings").string(), "--no-location", "--log", (folder / "log.txt").string() };
        if (realtime)
            args.push_back("--realtime");
        if (media)
            *media = folder / "media";
        if (seen) {
            // The first shot folder made beforehand, so that it can be watched.
            const fs::path shots = folder / "media" / "DCIM" / "100APPLE";
            fs::create_directories(shots);
            return runWatched(
                program, args, folder / "output.txt", { { work, "marker.json" }, { shots, "IMG_0001.JPG" } }, *seen);
        }
        return run(program, args, folder / "output.txt");
    };

    std::map<std::string, std::vector<double>> real, cpu, latencies;
    const char* kinds[] = { "start", "single", "burst" };
    std::string problem;
    for (int round = 0; round < rounds && problem.empty(); ++round) {
        Times bare = bareEncodes(frame, shots);
        real["bare"].push_back(bare.real * 1000);
        for (size_t p = 0; p < programs.size() && problem.empty(); ++p) {
            const auto& [label, program] = programs[(size_t(round) + p) % programs.size()];
            std::map<std::string, Times> times;
            for (int i = 0; i < 3; ++i) {
                const std::string kind = kinds[(round + i) % 3];
                fs::path media;
                Times t = runScript(program, kind + ".lvs", false, &media);
                size_t expected = kind == "start" ? 0 : size_t(shots);
                if (t.real < 0 || imagesIn(media) != expected) {
                    problem = label + "the " + kind + " run failed or saved " + std::to_string(imagesIn(media))
                        + " pictures (see " + media.parent_path().string() + ")";
                    break;
                }
                times[kind] = t;
            }
            if (!problem.empty())
                break;
            for (const char* kind : { "single", "burst" }) {
                real[label + kind].push_back((times[kind].real - times["start"].real) / shots / bare.real);
                cpu[label + kind].push_back((times[kind].cpu - times["start"].cpu) / shots / bare.cpu);
            }
            real[label + "start"].push_back(times["start"].real * 1000);

            fs::path media;
            std::error_code ignored;
            fs::remove(work / "marker.json", ignored);
            std::vector<double> seen;
            Times t = runScript(program, "latency.lvs", true, &media, &seen);
            if (t.real >= 0 && seen[0] > 0 && seen[1] > 0)
                latencies[label].push_back((seen[1] - seen[0]) * 1000);
        }
    }

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    std::printf(
        "The program, headless, folder camera on the 1600x1200 frame, %d shots a run, %d rounds\n", shots, rounds);
    std::printf("machine: %s, %s, %d processors allowed\n", bench::cpuModel().c_str(),
        __builtin_cpu_supports("avx512f") ? "AVX-512" : "no AVX-512", CPU_COUNT(&allowed));
    if (!problem.empty()) {
        std::printf("BenchProgram: %s\n", problem.c_str());
        return 1;
    }
    std::printf(" per picture, over one bare encode (median, range over rounds):\n");
    for (const auto& [label, program] : programs) {
        if (!label.empty())
            std::printf(" %s%s\n", label.c_str(), program.c_str());
        summarise("single shots, real time", real[label + "single"]);
        summarise("single shots, CPU time (all threads)", cpu[label + "single"]);
        summarise("burst, real time", real[label + "burst"]);
        summarise("burst, CPU time (all threads)", cpu[label + "burst"]);
        summarise("start and orderly end", real[label + "start"], " ms");
        summarise("tap -> image file complete (real clock)", latencies[label], " ms");
    }
    if (programs.size() == 2) {
        // Each round's figures side by side: the load of a shared machine moves both alike.
        const std::string now = programs[0].first, other = programs[1].first;
        for (const char* kind : { "single", "burst" }) {
            std::vector<double> ratios;
            std::printf(" %s, real time round by round (%s / %s):", kind, now.c_str(), other.c_str());
            for (size_t i = 0; i < real[now + kind].size() && i < real[other + kind].size(); ++i) {
                std::printf(" %.2f/%.2f", real[now + kind][i], real[other + kind][i]);
                ratios.push_back(real[now + kind][i] / real[other + kind][i]);
            }
            std::printf("\n");
            summarise("  the rounds' quotients", ratios);
        }
    }
    summarise("bare encode", real["bare"], " ms");
    std::error_code ignored;
    if (!std::getenv("LUMIVANE_BENCH_KEEP"))
        fs::remove_all(work, ignored);
    else
        std::printf("kept %s\n", work.c_str());
    return 0;
}
