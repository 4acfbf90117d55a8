// Start-up time of "keelson --version" next to a bare Qt console program
// linked against the same libraries, run alternately so that both see the
// same machine load. Goal: keelson within 1.5 times the bare program.
//
// bench_startup [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. Handing it to posix_spawn gives the child this
// process's environment.
extern char **environ;

namespace {

// Returns the milliseconds from just before the spawn until the child has been waited for. A child
// that cannot start or does not exit with 0 ends the whole benchmark, so no failed run gets into
// the figures.
double runOnce(const char *program, const char *argument)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output is discarded so that the speed of the terminal is not measured. Errors still show.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char *argv[] = {const_cast<char *>(program), const_cast<char *>(argument), nullptr};
    if (!argument)
        argv[1] = nullptr;

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", program);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", program);
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

struct Figures
{
    double median;
    double mean;
    double minimum;
};

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; main makes
// at least one run. For an even count the median is the upper of the middle two: 1, 2, 3 and 10
// give median 3, mean 4 and minimum 1.
Figures figuresOf(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const double mean = std::accumulate(times.begin(), times.end(), 0.0) / double(times.size());
    return {times[times.size() / 2], mean, times.front()};
}

} // namespace

int main(int argc, char *argv[])
{
    // Text that is not a number, zero and negative counts all become one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    // Warm the page cache for both before measuring.
    for (int i = 0; i < 5; ++i) {
        runOnce(BENCH_KEELSON_PATH, "--version");
        runOnce(BENCH_BARE_PATH, nullptr);
    }

    std::vector<double> keelson;
    std::vector<double> bare;
    for (int i = 0; i < runs; ++i) {
        keelson.push_back(runOnce(BENCH_KEELSON_PATH, "--version"));
        bare.push_back(runOnce(BENCH_BARE_PATH, nullptr));
    }

    const Figures k = figuresOf(keelson);
    const Figures b = figuresOf(bare);
    std::printf("runs each: %d\n", runs);
    std::printf("%-22s median %7.2f ms  mean %7.2f ms  min %7.2f ms\n", "keelson --version", k.median, k.mean,
                k.minimum);
    std::printf("%-22s median %7.2f ms  mean %7.2f ms  min %7.2f ms\n", "bare Qt program", b.median, b.mean,
                b.minimum);
    // Medians, because a few runs slowed by other work would shift the means.
    const double ratio = k.median / b.median;
    // The unrounded ratio decides: 1.504 prints as 1.50 but is not met. A missed goal is only
    // reported and does not change the exit code.
    std::printf("ratio (median): %.2f  goal: within 1.50  %s\n", ratio, ratio <= 1.5 ? "met" : "NOT met");
    return 0;
}
