#include "platform/process/InheritedDescriptors.h"

#include <QProcess>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace {

constexpr int kFirstInheritable = 3;

// Called through syscall() so that a C library older than the kernel's
// close_range (glibc before 2.34) still reaches it.
bool markByCloseRange() noexcept
{
#ifdef SYS_close_range
    return syscall(SYS_close_range, static_cast<unsigned>(kFirstInheritable), ~0U, CLOSE_RANGE_CLOEXEC) == 0;
#else
    return false;
#endif
}

} // namespace

void markDescriptorsCloseOnExecOneByOne() noexcept
{
    rlimit limit{};
    int highest = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        highest = limit.rlim_cur > static_cast<rlim_t>(INT_MAX) ? INT_MAX : static_cast<int>(limit.rlim_cur);
    for (int fd = kFirstInheritable; fd < highest; ++fd) {
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
            fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

void markDescriptorsCloseOnExecFrom3() noexcept
{
    if (!markByCloseRange())
        markDescriptorsCloseOnExecOneByOne();
}

void passOnlyStandardDescriptors(QProcess& process)
{
    process.setChildProcessModifier([] { markDescriptorsCloseOnExecFrom3(); });
}

bool startDetachedWithStandardDescriptors(const std::string& program, const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& environment, std::string& reason)
{
    // Everything the children touch is built here: after the fork only
    // async-signal-safe calls are allowed (other threads may hold locks).
    std::vector<std::string> argumentStore;
    argumentStore.reserve(arguments.size() + 1);
    argumentStore.push_back(program);
    argumentStore.insert(argumentStore.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argumentStore)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentStore = environment;
    std::vector<char*> envp;
    for (std::string& entry : environmentStore)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The grandchild writes its exec error here; a successful exec closes
    // the pipe unwritten.
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) {
        reason = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        reason = std::string("cannot fork: ") + std::strerror(errno);
        close(status[0]);
        close(status[1]);
        return false;
    }
    if (child == 0) {
        close(status[0]);
        // A session of its own: no terminal hang-up or job-control signal of
        // ours reaches it. The second fork leaves it to init, not to us.
        setsid();
        const pid_t grandchild = fork();
        if (grandchild != 0) {
            int error = grandchild < 0 ? errno : 0;
            if (error != 0)
                (void)!write(status[1], &error, sizeof error);
            _exit(error != 0 ? 1 : 0);
        }
        markDescriptorsCloseOnExecFrom3();
        execve(argv[0], argv.data(), envp.data());
        const int error = errno;
        (void)!write(status[1], &error, sizeof error);
        _exit(127);
    }
    close(status[1]);
    int childStatus = 0;
    while (waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got = 0;
    do {
        got = read(status[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(status[0]);
    if (got > 0) {
        reason = program + ": " + std::strerror(error);
        return false;
    }
    if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) {
        reason = "the detaching process failed";
        return false;
    }
    return true;
}
