// What the programs we start inherit: only standard input, output and error,
// whatever a library left open without close-on-exec.

#include "platform/process/InheritedDescriptors.h"
#include "support/InheritableDescriptors.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

bool closesOnExec(int fd)
{
    const int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

// Both ways mark what a library opened: close_range on this kernel, and the
// loop kept for kernels without it.
TEST(InheritedDescriptorsTest, BothWaysMarkEveryDescriptorFrom3)
{
    struct Case {
        const char* what;
        void (*mark)() noexcept;
    };
    for (const Case& c : {Case{"close_range or loop", &markDescriptorsCloseOnExecFrom3},
                          Case{"one by one", &markDescriptorsCloseOnExecOneByOne}}) {
        SCOPED_TRACE(c.what);
        int fds[2] = {-1, -1};
        ASSERT_EQ(pipe(fds), 0);  // deliberately inheritable
        const int high = fcntl(fds[0], F_DUPFD, 900);
        ASSERT_GE(high, 900);
        const int stdoutFlags = fcntl(1, F_GETFD);
        c.mark();
        EXPECT_TRUE(closesOnExec(fds[0]));
        EXPECT_TRUE(closesOnExec(fds[1]));
        EXPECT_TRUE(closesOnExec(high));
        EXPECT_EQ(fcntl(1, F_GETFD), stdoutFlags) << "standard output is passed on";
        for (int fd : {fds[0], fds[1], high})
            close(fd);
    }
}

TEST(InheritedDescriptorsTest, ADetachedStartHandsOnOnlyTheStandardDescriptors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    InheritableDescriptors leak;
    ASSERT_TRUE(leak.ok());
    const std::string pidFile = (dir.path() + "/pid").toStdString();
    std::string reason;
    ASSERT_TRUE(startDetachedWithStandardDescriptors(
        "/bin/sh", {"-c", "echo $$ > \"$0\"; exec sleep 30", pidFile}, {"PATH=/usr/bin:/bin"}, reason))
        << reason;
    const qint64 pid = waitForPidFile(QString::fromStdString(pidFile));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntilRunning(pid, "sleep"));
    const QStringList held = descriptorsFrom3(pid);
    kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_TRUE(held.isEmpty()) << held.join(", ").toStdString();

    // A program that cannot be run is reported, not taken as started.
    EXPECT_FALSE(startDetachedWithStandardDescriptors((dir.path() + "/missing").toStdString(), {}, {}, reason));
    EXPECT_NE(reason.find("No such file"), std::string::npos) << reason;
}

} // namespace
