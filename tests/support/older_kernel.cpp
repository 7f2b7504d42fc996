// Linked into a test program, this makes the kernel answer pidfd_open,
// pidfd_send_signal, openat2 and close_range with ENOSYS for the whole process and
// every program it starts, as Linux 4.19 and 5.4 (the older target's
// kernels) do: the station's ways for those kernels then run on this one.
// A seccomp filter does it, which needs no root once the process has given
// up gaining privileges. It is set by a static object, before main() and
// before any thread exists: threads started later inherit it.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The same numbers on every architecture the station is built for.
constexpr unsigned kPidfdSendSignal = 424;
constexpr unsigned kPidfdOpen = 434;
constexpr unsigned kCloseRange = 436;
constexpr unsigned kOpenat2 = 437;

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr unsigned kArch = AUDIT_ARCH_I386;
#elif defined(__arm__)
constexpr unsigned kArch = AUDIT_ARCH_ARM;
#else
#error "no seccomp architecture known for this machine"
#endif

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "cannot act as an older kernel: %s (errno %d)\n", what, errno);
    std::exit(1);
}

bool refusedAsMissing(long result)
{
    return result == -1 && errno == ENOSYS;
}

struct OlderKernel {
    OlderKernel()
    {
        sock_filter program[] = {
            // Calls of another architecture's numbering pass untouched.
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kOpenat2, 4, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kPidfdOpen, 3, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kPidfdSendSignal, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kCloseRange, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        };
        sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
            fail("PR_SET_NO_NEW_PRIVS");
        if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
            fail("seccomp filter");
        // The tests are worth nothing unless the calls really are gone.
        if (!refusedAsMissing(syscall(kPidfdOpen, getpid(), 0)) ||
            !refusedAsMissing(syscall(kPidfdSendSignal, 0, 0, nullptr, 0)) ||
            !refusedAsMissing(syscall(kCloseRange, 1000000, 1000001, 0)) ||
            !refusedAsMissing(syscall(kOpenat2, -1, "", nullptr, 0)))
            fail("the calls still work");
    }
};

const OlderKernel olderKernel;

} // namespace
