// The GUI-thread probe itself: what it reads for work of known kind and
// length put on the probed thread. A blocking wait and a computation of
// 100 ms must both break the 50 ms rule; an idle thread must not, nor one
// whose whole process stands still 100 ms (as every thread on a CPU does
// when a virtual machine's host stops it), while a sleep during which the
// process stood still is still the thread's own wait; on an idle machine and
// on one with every core busy alike.

#include "support/GuiLatenessProbe.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <csignal>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr int kRuleMs = 50;
constexpr int kRunMs = 1500;
constexpr int kWorkAtMs = 300;
constexpr std::chrono::milliseconds kWork = 100ms;

void sleepOnThread()
{
    std::this_thread::sleep_for(kWork);
}

// Waits for a lock another thread holds for the work's length.
void waitForLock()
{
    std::mutex mutex;
    std::promise<void> locked;
    std::thread holder([&] {
        const std::lock_guard<std::mutex> hold(mutex);
        locked.set_value();
        std::this_thread::sleep_for(kWork);
    });
    locked.get_future().wait();
    { const std::lock_guard<std::mutex> wait(mutex); }
    holder.join();
}

// Sleeps 200 ms while the whole process is stopped from outside from 20 to
// 150 ms into the sleep: the probe's controls see every CPU stand still, but
// the sleep still ends when it would have, so all of it is the thread's own
// wait. Only async-signal-safe calls in the child.
void sleepWhileTheProcessStandsStill()
{
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        const timespec beforeStop{0, 20'000'000};
        const timespec stopped{0, 130'000'000};
        ::nanosleep(&beforeStop, nullptr);
        ::kill(parent, SIGSTOP);
        ::nanosleep(&stopped, nullptr);
        ::kill(parent, SIGCONT);
        ::_exit(0);
    }
    std::this_thread::sleep_for(200ms);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
}

void computeOnThread()
{
    const std::int64_t startNs = threadCpuTimeNs();
    while (threadCpuTimeNs() - startNs < std::chrono::nanoseconds(kWork).count()) {
    }
}

// The probe's 10 ms timer runs for kRunMs while the thread idles the way a
// test does: in Qt's own event loop, or in QTest::qWait, which sleeps up to
// 10 ms between its passes.
void idleInEventLoop()
{
    QEventLoop loop;
    QTimer::singleShot(kRunMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void idleInQWait()
{
    QTest::qWait(kRunMs);
}

} // namespace

TEST(GuiLatenessProbeTest, ReadsWaitsAndWorkOnTheThreadButNotItsIdleTime)
{
    struct Case {
        const char* what;
        std::function<void()> onThread; // runs kWorkAtMs after the start
        std::function<void()> idle;
        bool breaksTheRule;
        bool needsRunQueue; // a wait: seen only through the run queue's figure
    };
    // Stops this process for 100 ms from outside; the probe's controls see
    // every CPU stand still, as the probed thread does.
    QProcess stopper;
    auto stopTheProcess = [&] {
        stopper.start("sh", {"-c", "kill -STOP \"$0\"; sleep 0.1; kill -CONT \"$0\"",
                             QString::number(QCoreApplication::applicationPid())});
    };
    const Case cases[] = {
        {"a 100 ms sleep", sleepOnThread, idleInEventLoop, true, true},
        {"a 100 ms wait for a lock", waitForLock, idleInEventLoop, true, true},
        {"a 100 ms computation", computeOnThread, idleInEventLoop, true, false},
        {"a 100 ms sleep in qWait", sleepOnThread, idleInQWait, true, true},
        {"a 200 ms sleep, the process stopped inside it", sleepWhileTheProcessStandsStill, idleInEventLoop, true, true},
        {"nothing (event loop)", nullptr, idleInEventLoop, false, false},
        {"nothing (qWait)", nullptr, idleInQWait, false, false},
        {"the process stopped 100 ms", stopTheProcess, idleInEventLoop, false, false},
    };
    bool waitsSeen = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiLatenessProbe probe;
        probe.start();
        if (c.onThread)
            QTimer::singleShot(kWorkAtMs, c.onThread);
        c.idle();
        probe.stop();
        stopper.waitForFinished();
        std::printf("%-28s %s\n", c.what, describe(probe).c_str());
        waitsSeen = waitsSeen && probe.seesWaits();
        if (c.needsRunQueue && !probe.seesWaits())
            continue;
        if (c.breaksTheRule)
            EXPECT_GE(probe.worstBlockedMs(), kRuleMs) << describe(probe);
        else
            EXPECT_LT(probe.worstBlockedMs(), kRuleMs) << describe(probe);
    }
    if (!waitsSeen)
        GTEST_SKIP() << kWaitsUnseenReason;
}
