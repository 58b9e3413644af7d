#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CpuStallWatch;

// Measures how long the calling (GUI) thread holds up a 10 ms timer while
// something else runs there: the stand-in for the meters, the timecode and
// the record and stop keys that share that thread. Lives on the GUI thread.
//
// A timer is late for two reasons: the thread was busy (running our code or
// waiting inside it: a read, a sleep, a lock), or the machine kept it from
// running. Only the first is ours, so the probe counts, per gap between two
// ticks, the thread's own CPU time (CLOCK_THREAD_CPUTIME_ID) and the time it
// waited beyond the period: the wall time less that CPU time and less the
// time the kernel kept it ready on a run queue (/proc/thread-self/schedstat).
//
// A virtual machine's CPU also stands still now and then while its host runs
// other work (seen: about 100 ms, every few seconds per CPU, with every core
// busy), and the guest's kernel counts that nowhere: a thread asleep on that
// CPU wakes late as if it had waited in our code. So while the probe runs, a
// control thread pinned to each CPU the process may use sleeps 5 ms at a time
// and notes when it woke later than its own CPU time and run queue explain;
// a gap of the probed thread is taken off what the controls of the CPUs it
// left and came back on saw in the same span, as far as that standstill
// lasted until the thread woke: one that ended while the thread still slept
// in our code delayed nothing. What remains is the thread's own wait, which
// counts beyond kWaitSlackMs.
//
// Where the kernel offers no run-queue figure, only the CPU time counts and
// seesWaits() is false: a test whose claim is that a blocking call stays off
// the thread then skips with kWaitsUnseenReason after its other checks.
class GuiLatenessProbe : public QObject {
public:
    static constexpr int kPeriodMs = 10;
    // Taken off each wait. Measured with a spinning shell on every core
    // beside other builds, over 35 runs of the probe's own test: an idle
    // thread's wait left after the controls' share reached 33 ms in
    // QTest::qWait (which sleeps up to 10 ms between its passes) and 23 ms
    // in Qt's event loop, mostly below 5 ms; a 100 ms sleep or lock wait read
    // 78 to 107 ms. 20 ms keeps an idle thread far below the 50 ms rule (its
    // wait would have to reach 70 ms) while a 100 ms wait reads at least 58.
    // Once more, 50 runs of the probe alone with a spinning shell on every
    // core: an idle thread's wait at most 18 ms; a 100 ms sleep held 64 to
    // 80 ms, a lock wait 68 to 90.
    static constexpr int kWaitSlackMs = 20;

    GuiLatenessProbe();
    ~GuiLatenessProbe() override;

    void start();
    // Ends the measurement; the figures below hold from here on. A second
    // call keeps them.
    void stop();

    // The most time in one gap between two ticks that the thread spent in
    // our code, in milliseconds: its CPU time plus its waits beyond the
    // slack. What the 50 ms rule for the GUI thread bounds, whatever else
    // loads the machine.
    qint64 worstBlockedMs() const { return worstBlockedNs_ / 1000000; }
    // The thread's own CPU time in the longest-running gap, in milliseconds.
    qint64 worstCpuMs() const { return worstCpuNs_ / 1000000; }
    // The longest wait in one gap beyond the period that neither CPU time,
    // the run queue nor a standing CPU explains, slack not taken off, in
    // milliseconds.
    qint64 worstWaitMs() const { return worstWaitNs_ / 1000000; }
    // The most time in one gap that the controls saw the thread's CPUs
    // stand still, in milliseconds.
    qint64 worstStallMs() const { return worstStallNs_ / 1000000; }
    // The longest wall-clock gap beyond the period, in milliseconds, load
    // included: for messages only, never for a bound.
    qint64 worstLateMs() const { return worstLateNs_ / 1000000; }
    int ticks() const { return ticks_; }
    // False where the kernel offers no run-queue figure (blocking waits unseen).
    bool seesWaits() const { return seesWaits_; }

private:
    struct Sample {
        std::int64_t wallNs = 0;
        std::int64_t cpuNs = 0;
        std::int64_t queuedNs = 0; // time spent ready to run but not running
        int cpu = -1;              // the CPU the thread runs on
    };
    // A gap between two ticks with a wait in it, judged once the controls
    // have stopped.
    struct Wait {
        Sample from;
        Sample to;
        std::int64_t waitNs = 0;
    };

    static Sample sample();
    void tick();
    void judgeWaits();

    QTimer timer_;
    std::unique_ptr<CpuStallWatch> stalls_;
    Sample last_;
    std::vector<Wait> waits_;
    std::int64_t worstBlockedNs_ = 0;
    std::int64_t worstCpuNs_ = 0;
    std::int64_t worstWaitNs_ = 0;
    std::int64_t worstStallNs_ = 0;
    std::int64_t worstLateNs_ = 0;
    int ticks_ = 0;
    bool running_ = false;
    bool seesWaits_ = false;
};

// Nanoseconds of CPU time the calling thread has used so far.
std::int64_t threadCpuTimeNs();

// Nanoseconds the calling thread has so far spent ready to run while the
// machine ran other work; -1 where the kernel does not say. The difference
// of two readings is what load alone added to a wait on the thread's timers.
std::int64_t threadRunQueueNs();

// Why a test whose claim is that a blocking call stays off the GUI thread
// skips (after its other checks) where the probe cannot see waits.
inline constexpr const char* kWaitsUnseenReason =
    "the kernel offers no run-queue figure (/proc/thread-self/schedstat), so a blocking wait on the GUI thread "
    "cannot be told from the machine's load; only the thread's CPU time was checked";

// Prints the probe's figures beside a failed expectation.
std::string describe(const GuiLatenessProbe& probe);
