#include "support/GuiLatenessProbe.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr std::int64_t kNsPerMs = 1000000;
constexpr std::int64_t kPeriodNs = std::int64_t(GuiLatenessProbe::kPeriodMs) * kNsPerMs;
constexpr std::int64_t kWaitSlackNs = std::int64_t(GuiLatenessProbe::kWaitSlackMs) * kNsPerMs;
constexpr std::chrono::milliseconds kControlPeriod{5};
// A control's late wakeups below this are its own timer's jitter.
constexpr std::int64_t kControlNoiseNs = kNsPerMs / 2;
// A CPU that comes back runs the threads it held at once: the control and
// the probed thread wake within a few of the control's periods of each other,
// the time either then spends queued aside.
constexpr std::int64_t kStallReachNs = 2 * std::chrono::nanoseconds(kControlPeriod).count();

std::int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

std::int64_t threadCpuTimeNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The second field of /proc/thread-self/schedstat. A kernel that keeps no
// such figures may still have the file, reading "0 0 0": a running thread
// whose first field (its time on a CPU) is 0 has no figure.
std::int64_t threadRunQueueNs()
{
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n <= 0)
        return -1;
    const char* const begin = text;
    const char* const end = begin + n;
    std::int64_t ranNs = 0;
    const auto [p, ranError] = std::from_chars(begin, end, ranNs);
    if (ranError != std::errc() || ranNs <= 0 || p == end || *p != ' ')
        return -1;
    std::int64_t queuedNs = -1;
    if (std::from_chars(p + 1, end, queuedNs).ec != std::errc())
        return -1;
    return queuedNs;
}

// The probe's controls: one thread pinned to each CPU the process may use,
// noting the spans in which it woke later than its CPU time and run queue
// explain, that is when its CPU stood still.
// Threads: built, stopped and asked by the probe's thread. Each control
// writes only its own list; the probe reads the lists after joining them.
class CpuStallWatch {
public:
    CpuStallWatch()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                controls_.push_back(std::make_unique<Control>());
                Control& control = *controls_.back();
                control.cpu = cpu;
                control.thread = std::thread([this, &control] { watch(control); });
            }
        }
    }

    ~CpuStallWatch() { stop(); }
    CpuStallWatch(const CpuStallWatch&) = delete;
    CpuStallWatch& operator=(const CpuStallWatch&) = delete;

    void stop()
    {
        stopping_.store(true, std::memory_order_relaxed);
        for (const auto& control : controls_) {
            if (control->thread.joinable())
                control->thread.join();
        }
    }

    // Nanoseconds between fromNs and toNs in which `cpu` stood still, as
    // its control saw it, counting only spans that lasted until reachNs or
    // later: 0 for a CPU without one. Only after stop().
    std::int64_t stalledNs(int cpu, std::int64_t fromNs, std::int64_t toNs, std::int64_t reachNs) const
    {
        std::int64_t stalledNs = 0;
        for (const auto& control : controls_) {
            if (control->cpu != cpu)
                continue;
            for (const Span& span : control->stalls) {
                if (span.toNs >= reachNs)
                    stalledNs += std::max<std::int64_t>(0, std::min(toNs, span.toNs) - std::max(fromNs, span.fromNs));
            }
        }
        return stalledNs;
    }

private:
    struct Span {
        std::int64_t fromNs;
        std::int64_t toNs;
    };
    struct Control {
        int cpu = -1;
        std::vector<Span> stalls;
        std::thread thread;
    };

    void watch(Control& control)
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(control.cpu, &one);
        if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0)
            return; // no control: that CPU's stalls count against the thread
        control.stalls.reserve(1024);
        constexpr std::int64_t kControlPeriodNs = std::chrono::nanoseconds(kControlPeriod).count();
        std::int64_t lastWallNs = monotonicNs();
        std::int64_t lastCpuNs = threadCpuTimeNs();
        std::int64_t lastQueuedNs = threadRunQueueNs();
        while (!stopping_.load(std::memory_order_relaxed)) {
            std::this_thread::sleep_for(kControlPeriod);
            const std::int64_t wallNs = monotonicNs();
            const std::int64_t cpuNs = threadCpuTimeNs();
            const std::int64_t queuedNs = threadRunQueueNs();
            const std::int64_t stallNs =
                wallNs - lastWallNs - kControlPeriodNs - (cpuNs - lastCpuNs) - (queuedNs - lastQueuedNs);
            if (stallNs > kControlNoiseNs)
                control.stalls.push_back({wallNs - stallNs, wallNs});
            lastWallNs = wallNs;
            lastCpuNs = cpuNs;
            lastQueuedNs = queuedNs;
        }
    }

    std::vector<std::unique_ptr<Control>> controls_;
    std::atomic<bool> stopping_{false};
};

GuiLatenessProbe::GuiLatenessProbe()
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kPeriodMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

GuiLatenessProbe::~GuiLatenessProbe() = default;

GuiLatenessProbe::Sample GuiLatenessProbe::sample()
{
    return {monotonicNs(), threadCpuTimeNs(), threadRunQueueNs(), sched_getcpu()};
}

void GuiLatenessProbe::start()
{
    worstBlockedNs_ = 0;
    worstCpuNs_ = 0;
    worstLateNs_ = 0;
    worstWaitNs_ = 0;
    worstStallNs_ = 0;
    ticks_ = 0;
    waits_.clear();
    seesWaits_ = threadRunQueueNs() >= 0;
    stalls_.reset(seesWaits_ ? new CpuStallWatch : nullptr);
    last_ = sample();
    running_ = true;
    timer_.start();
}

void GuiLatenessProbe::stop()
{
    if (!running_)
        return;
    timer_.stop();
    tick();
    running_ = false;
    if (stalls_)
        stalls_->stop();
    judgeWaits();
    stalls_.reset();
}

void GuiLatenessProbe::tick()
{
    const Sample now = sample();
    const std::int64_t lateNs = now.wallNs - last_.wallNs - kPeriodNs;
    const std::int64_t cpuNs = now.cpuNs - last_.cpuNs;
    worstBlockedNs_ = std::max(worstBlockedNs_, cpuNs);
    worstCpuNs_ = std::max(worstCpuNs_, cpuNs);
    worstLateNs_ = std::max(worstLateNs_, lateNs);
    if (seesWaits_ && now.queuedNs >= 0) {
        const std::int64_t waitNs = lateNs - (now.queuedNs - last_.queuedNs) - cpuNs;
        if (waitNs > kWaitSlackNs)
            waits_.push_back({last_, now, waitNs});
        else
            worstWaitNs_ = std::max(worstWaitNs_, waitNs);
    }
    last_ = now;
    ++ticks_;
}

// A wait beyond the slack counts as far as the CPUs the thread left and
// came back on did not stand still until it woke. A CPU that stood still
// earlier, while the thread slept or waited in our code, delayed nothing:
// that wait is ours whole.
void GuiLatenessProbe::judgeWaits()
{
    for (const Wait& wait : waits_) {
        std::int64_t stallNs = 0;
        if (stalls_) {
            const std::int64_t wokeNs = wait.to.wallNs - (wait.to.queuedNs - wait.from.queuedNs);
            for (const int cpu : {wait.from.cpu, wait.to.cpu})
                stallNs = std::max(stallNs, stalls_->stalledNs(cpu, wait.from.wallNs, wait.to.wallNs,
                                                               wokeNs - kStallReachNs));
        }
        const std::int64_t ownNs = std::max<std::int64_t>(0, wait.waitNs - stallNs);
        worstStallNs_ = std::max(worstStallNs_, stallNs);
        worstWaitNs_ = std::max(worstWaitNs_, ownNs);
        const std::int64_t cpuNs = wait.to.cpuNs - wait.from.cpuNs;
        worstBlockedNs_ = std::max(worstBlockedNs_, cpuNs + std::max<std::int64_t>(0, ownNs - kWaitSlackNs));
    }
}

std::string describe(const GuiLatenessProbe& probe)
{
    return "held " + std::to_string(probe.worstBlockedMs()) + " ms (CPU " + std::to_string(probe.worstCpuMs())
           + " ms, unexplained wait " + std::to_string(probe.worstWaitMs()) + " ms, its CPU standing still "
           + std::to_string(probe.worstStallMs()) + " ms, wall lateness with the machine's load "
           + std::to_string(probe.worstLateMs()) + " ms) over " + std::to_string(probe.ticks()) + " ticks"
           + (probe.seesWaits() ? "" : ", waits unseen");
}
