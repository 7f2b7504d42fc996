// procwatch MS NAME
//
// Times the start of a capture program from outside the station. It first
// notes the processes whose command name is already NAME, prints "ready",
// then scans /proc every 0.2 ms for a new one and prints "PID NS", NS being
// CLOCK_MONOTONIC nanoseconds when it was seen. A forked child takes the
// new name at exec, so this is the moment the program itself runs. Exits 1
// when none appears within MS milliseconds.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Pids whose comm is `name` right now.
std::set<long> matching(const std::string &name)
{
    std::set<long> found;
    DIR *proc = opendir("/proc");
    if (!proc)
        return found;
    while (dirent *entry = readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/comm", pid);
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char comm[64];
        const ssize_t n = read(fd, comm, sizeof comm - 1);
        close(fd);
        if (n <= 0)
            continue;
        comm[n] = '\0';
        if (char *newline = std::strchr(comm, '\n'))
            *newline = '\0';
        if (name.compare(0, 15, comm) == 0 && std::strlen(comm) == std::min<size_t>(name.size(), 15))
            found.insert(pid);
    }
    closedir(proc);
    return found;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TIMEOUT_MS NAME\n", argv[0]);
        return 2;
    }
    const long long deadline = monotonicNs() + std::atoll(argv[1]) * 1000000LL;
    const std::string name = argv[2];
    const std::set<long> before = matching(name);
    std::printf("ready\n");
    std::fflush(stdout);
    const timespec pause{0, 200000};
    while (monotonicNs() < deadline) {
        for (long pid : matching(name)) {
            if (!before.count(pid)) {
                std::printf("%ld %lld\n", pid, monotonicNs());
                return 0;
            }
        }
        nanosleep(&pause, nullptr);
    }
    return 1;
}
