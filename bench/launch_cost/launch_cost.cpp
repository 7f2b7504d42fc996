// What one launch costs the window's thread: the wall time of
// launchDetached("/bin/true"), which returns once the program's exec has
// succeeded, under a given limit on open descriptors. Run by hand; prints
// one line per limit.
//
//   launch_cost [runs] [limit ...]     (default: 20 runs at 1024, 20000, 1048576)
//
// Raising the hard limit needs root (CAP_SYS_RESOURCE); a limit that cannot
// be set is reported and skipped. Built twice: launch_cost_enosys runs as on
// a kernel without close_range and pidfds (tests/support/older_kernel.cpp).
#include "capture/process_launcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    QVector<rlim_t> limits;
    for (int i = 2; i < argc; ++i)
        limits << rlim_t(std::strtoull(argv[i], nullptr, 10));
    if (limits.isEmpty())
        limits = {1024, 20000, 1048576};
    for (const rlim_t limit : limits) {
        const rlimit wanted{limit, limit};
        if (setrlimit(RLIMIT_NOFILE, &wanted) != 0) {
            std::printf("limit %llu: cannot be set here\n", static_cast<unsigned long long>(limit));
            continue;
        }
        QVector<double> ms;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            const recording::Launch launch =
                recording::launchDetached(QStringLiteral("/bin/true"), {});
            ms << double(timer.nsecsElapsed()) / 1e6;
            if (!launch.started) {
                std::fprintf(stderr, "launch failed: errno %d\n", launch.error);
                return 1;
            }
        }
        std::sort(ms.begin(), ms.end());
        std::printf("limit %llu: launch wall time median %.2f ms, 90th percentile %.2f ms, "
                    "over %d runs\n",
                    static_cast<unsigned long long>(limit), ms[ms.size() / 2],
                    ms[ms.size() * 9 / 10], runs);
    }
    return 0;
}
