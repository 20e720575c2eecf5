// A fixed piece of work shaped like a test program's (process starts, fresh
// pages touched, many small allocations, arithmetic), run before the tests and
// again while they run. What it costs tells how far the tests' load stretches
// CPU seconds on this machine: on a virtual machine whose host is busy, page
// faults and process starts cost several times what they cost on an idle one,
// and the time shows up as the process's own CPU. Prints the CPU seconds it
// and its children used.
#include <spawn.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

extern char** environ;

namespace {

constexpr int kChildren = 4;
constexpr size_t kBlockBytes = size_t{8} << 20;
constexpr int kSmallAllocations = 4000;

uint64_t Work() {
    std::vector<uint8_t> block(kBlockBytes);
    uint64_t sum = 0;
    for (size_t i = 0; i < block.size(); i += 4096)
        block[i] = (uint8_t)(i >> 12);
    for (size_t i = 0; i < block.size(); i += 64)
        sum = sum * 31 + block[i];
    std::vector<std::unique_ptr<char[]>> small;
    small.reserve(64);
    for (int i = 0; i < kSmallAllocations; ++i) {
        size_t bytes = 32 + (size_t)(i * 7919) % 8192;
        small.emplace_back(new char[bytes]);
        small.back()[bytes - 1] = (char)i;
        sum += (uint8_t)small.back()[bytes - 1];
        if (small.size() == 64)
            small.clear();
    }
    return sum;
}

double CpuSeconds() {
    double seconds = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage used{};
        if (getrusage(who, &used) == 0)
            seconds += used.ru_utime.tv_sec + used.ru_utime.tv_usec / 1e6 + used.ru_stime.tv_sec +
                       used.ru_stime.tv_usec / 1e6;
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--child") == 0)
        return Work() == 1 ? 1 : 0;
    for (int i = 0; i < kChildren; ++i) {
        char child[] = "--child";
        char* args[] = {argv[0], child, nullptr};
        pid_t pid;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, environ) != 0) {
            perror("posix_spawn");
            return 1;
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fprintf(stderr, "the probe's child failed\n");
            return 1;
        }
    }
    if (Work() == 1)
        return 1;
    printf("%.3f\n", CpuSeconds());
    return 0;
}
