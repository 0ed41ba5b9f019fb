// Records per second of the product log, side by side with spdlog's basic file sink (the
// thread-safe one) flushing every record and with a bare loop of the same writes (the file opened
// once; per record a seek to the end, the UTF-16 bytes of a record line and CR LF): the floor that
// the platform allows. Each is measured for one writer and for 4 and 8 processes writing one file;
// the ratios of the medians close the run.
//
// The bare loop is measured twice: straight on the kernel, and through the Windows calls of the
// Linux stand-in that the log target itself uses (CreateFileW, SetFilePointer, WriteFile), so the
// cost of the platform door shows apart from the cost of the library.

#include "logging/LogTargetDefault.h"
#include "logging/LogTargetRegistry.h"
#include "logging/Logger.h"
#include "platform/win32.h"

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr long recordsOneWriter = 100000;
constexpr int processCounts[] = {4, 8};
constexpr long recordsPerProcess = 25000;
constexpr int repetitions = 5;

// A record line as the product log writes it for logger.Info("record %ld", n).
const wchar_t sampleLine[] =
    L"12/25/20 14:03:07:045 | [INFO] |  | Bramlet | BramletCustomHook |  |  |  | 81234 | record 123456";
const char spdlogPattern[] =
    "%m/%d/%y %H:%M:%S:%e | [%l] |  | Bramlet | BramletCustomHook |  |  |  | %t | %v";

std::string benchRoot;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

void RemoveTree(const std::string& path) {
    ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// An empty folder of the given name below the bench's own folder.
std::string FreshFolder(const std::string& name) {
    std::string path = benchRoot + "/" + name;
    RemoveTree(path);
    if (::mkdir(path.c_str(), 0700) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return path;
}

std::string LineBytes() {
    return platform::Utf16LE(sampleLine);
}

const char crlf[4] = {'\r', 0, '\n', 0};

enum class Kind { Bramlet, Spdlog, Bare, BareStandIn };

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::Bramlet:
        return "bramlet";
    case Kind::Spdlog:
        return "spdlog";
    case Kind::Bare:
        return "bare";
    case Kind::BareStandIn:
        return "bare-standin";
    }
    return "?";
}

class Writer {
public:
    virtual ~Writer() = default;
    virtual void Write(long n) = 0;
};

// The product log, set up as the program sets it up, under TMP = folder.
class BramletWriter : public Writer {
public:
    explicit BramletWriter(const std::string& folder) {
        ::setenv("TMP", folder.c_str(), 1);
        target = std::make_unique<tamsk::LogTargetDefault>();
        target->SelectLevelFromMarkers();
        target->UseProductLogLocation();
        if (!tamsk::LogTargetRegistry::Instance()->RegisterTarget(target.get())) {
            std::fprintf(stderr, "cannot register the log target\n");
            std::exit(1);
        }
        logger =
            std::make_unique<tamsk::Logger>(L"", L"Bramlet", L"BramletCustomHook", L"", L"BramletCustomHook");
    }
    ~BramletWriter() override {
        logger.reset();
        tamsk::LogTargetRegistry::Instance()->UnregisterTarget(target.get());
    }
    void Write(long n) override { logger->Info("record %ld", n); }

private:
    std::unique_ptr<tamsk::LogTargetDefault> target;
    std::unique_ptr<tamsk::Logger> logger;
};

class SpdlogWriter : public Writer {
public:
    explicit SpdlogWriter(const std::string& folder) {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(folder + "/spdlog.log", false);
        logger = std::make_shared<spdlog::logger>("bench", sink);
        logger->set_pattern(spdlogPattern);
        logger->flush_on(spdlog::level::trace);
    }
    void Write(long n) override { logger->info("record {}", n); }

private:
    std::shared_ptr<spdlog::logger> logger;
};

class BareWriter : public Writer {
public:
    explicit BareWriter(const std::string& folder) : line(LineBytes()) {
        fd = ::open((folder + "/bare.log").c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0) {
            std::perror("bare.log");
            std::exit(1);
        }
    }
    ~BareWriter() override { ::close(fd); }
    void Write(long) override {
        bool ok = ::lseek(fd, 0, SEEK_END) >= 0;
        ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ok;
        ok = ::write(fd, crlf, sizeof crlf) == static_cast<ssize_t>(sizeof crlf) && ok;
        benchmark::DoNotOptimize(ok);
    }

private:
    std::string line;
    int fd;
};

class BareStandInWriter : public Writer {
public:
    explicit BareStandInWriter(const std::string& folder) : line(LineBytes()) {
        std::string path = folder + "/bare-standin.log";
        handle = CreateFileW(std::wstring(path.begin(), path.end()).c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            std::exit(1);
        }
    }
    ~BareStandInWriter() override { CloseHandle(handle); }
    void Write(long) override {
        DWORD written = 0;
        SetFilePointer(handle, 0, nullptr, FILE_END);
        BOOL ok = WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        ok = WriteFile(handle, crlf, sizeof crlf, &written, nullptr) && ok;
        benchmark::DoNotOptimize(ok);
    }

private:
    std::string line;
    HANDLE handle;
};

std::unique_ptr<Writer> MakeWriter(Kind kind, const std::string& folder) {
    switch (kind) {
    case Kind::Bramlet:
        return std::make_unique<BramletWriter>(folder);
    case Kind::Spdlog:
        return std::make_unique<SpdlogWriter>(folder);
    case Kind::Bare:
        return std::make_unique<BareWriter>(folder);
    case Kind::BareStandIn:
        return std::make_unique<BareStandInWriter>(folder);
    }
    return nullptr;
}

void OneWriter(benchmark::State& state, Kind kind) {
    const std::string folder = FreshFolder(std::string("one-") + KindName(kind));
    std::unique_ptr<Writer> writer = MakeWriter(kind, folder);
    long n = 0;
    for (auto _ : state)
        writer->Write(n++);
    writer.reset();
    state.SetItemsProcessed(state.iterations());
}

// Starts the writer processes one after another, each once the one before has set up, so that
// only the writing is timed, releases them all at once and times them from the release to the end
// of the last one.
double RunProcesses(Kind kind, int processCount, const std::string& folder) {
    int ready[2], gate[2];
    if (::pipe(ready) != 0 || ::pipe(gate) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    std::vector<pid_t> children;
    bool allReady = true;
    for (int i = 0; i < processCount && allReady; ++i) {
        pid_t pid = ::fork();
        if (pid < 0) {
            std::perror("fork");
            std::exit(1);
        }
        if (pid == 0) {
            ::close(ready[0]);
            ::close(gate[1]);
            {
                std::unique_ptr<Writer> writer = MakeWriter(kind, folder);
                char byte = 'r';
                if (::write(ready[1], &byte, 1) != 1)
                    ::_exit(2);
                while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
                }
                for (long n = 0; n < recordsPerProcess; ++n)
                    writer->Write(i * recordsPerProcess + n);
            }
            ::_exit(0);
        }
        children.push_back(pid);
        char byte;
        ssize_t count;
        while ((count = ::read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        allReady = count == 1;
    }
    ::close(ready[1]);
    ::close(gate[0]);
    const auto start = std::chrono::steady_clock::now();
    ::close(gate[1]);
    bool allWell = allReady;
    for (pid_t child : children) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        allWell = allWell && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    const auto end = std::chrono::steady_clock::now();
    ::close(ready[0]);
    if (!allWell) {
        std::fprintf(stderr, "a %s writer process failed\n", KindName(kind));
        std::exit(1);
    }
    return std::chrono::duration<double>(end - start).count();
}

void Processes(benchmark::State& state, Kind kind, int processCount) {
    for (auto _ : state) {
        const std::string folder = FreshFolder(std::string("processes-") + KindName(kind));
        state.SetIterationTime(RunProcesses(kind, processCount, folder));
    }
    state.SetItemsProcessed(state.iterations() * processCount * recordsPerProcess);
}

// The console report, plus the medians it keeps for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            auto found = run.counters.find("items_per_second");
            if (found != run.counters.end())
                medians[run.run_name.function_name] = found->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // oneWriter is the group whose bramlet rate the process groups' totals are compared with.
    void PrintRatios(const std::string& oneWriter, const std::vector<std::string>& processGroups) const {
        std::printf("\nRecords per second (median of %d runs) and ratios\n", repetitions);
        std::vector<std::string> groups{oneWriter};
        groups.insert(groups.end(), processGroups.begin(), processGroups.end());
        const double single = Rate(oneWriter, Kind::Bramlet);
        for (const std::string& group : groups) {
            const double bramlet = Rate(group, Kind::Bramlet);
            const double spdlog = Rate(group, Kind::Spdlog);
            const double bare = Rate(group, Kind::Bare);
            const double standIn = Rate(group, Kind::BareStandIn);
            std::printf("%s\n", group.c_str());
            for (Kind kind : {Kind::Bramlet, Kind::Spdlog, Kind::Bare, Kind::BareStandIn})
                std::printf("  %-14s %12.0f records/s\n", KindName(kind), Rate(group, kind));
            if (spdlog > 0 && bare > 0) {
                std::printf("  bramlet / spdlog        %6.3f\n", bramlet / spdlog);
                std::printf("  bramlet / bare          %6.3f\n", bramlet / bare);
                std::printf("  bramlet / bare-standin  %6.3f\n", standIn > 0 ? bramlet / standIn : 0.0);
                std::printf("  spdlog / bare           %6.3f\n", spdlog / bare);
                std::printf("  bare-standin / bare     %6.3f\n", standIn / bare);
            }
            if (group != oneWriter && single > 0)
                std::printf("  bramlet / one writer    %6.3f\n", bramlet / single);
        }
    }

private:
    double Rate(const std::string& group, Kind kind) const {
        auto found = medians.find(group + "/" + KindName(kind));
        return found == medians.end() ? 0.0 : found->second;
    }

    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/bramlet-bench-XXXXXX";
    if (!::mkdtemp(&pattern[0])) {
        std::perror("mkdtemp");
        return 1;
    }
    benchRoot = pattern;

    const std::string oneWriter = "OneWriter";
    const Kind kinds[] = {Kind::Bramlet, Kind::Spdlog, Kind::Bare, Kind::BareStandIn};
    for (Kind kind : kinds)
        benchmark::RegisterBenchmark((oneWriter + "/" + KindName(kind)).c_str(), OneWriter, kind)
            ->Iterations(recordsOneWriter)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    std::vector<std::string> processGroups;
    for (int count : processCounts) {
        const std::string group = "Processes" + std::to_string(count);
        processGroups.push_back(group);
        for (Kind kind : kinds)
            benchmark::RegisterBenchmark((group + "/" + KindName(kind)).c_str(), Processes, kind, count)
                ->Iterations(1)
                ->Repetitions(repetitions)
                ->ReportAggregatesOnly(true)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(oneWriter, processGroups);
    std::printf("\nspdlog writes UTF-8 lines (about half the bytes of the UTF-16 lines of the others); "
                "the bare loops take no lock, so their concurrent lines are not kept whole.\n");
    benchmark::Shutdown();
    RemoveTree(benchRoot);
    return 0;
}
