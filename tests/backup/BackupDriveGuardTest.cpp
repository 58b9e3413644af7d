// Where a copy may go, asked when it is written: a drive folder under a
// volumes root that no card of its own holds (a card pulled, left unmounted
// or being formatted leaves its mount point on the system disk), and a drive
// on the recording card, take no file. The copy job (plain, converted or of a
// repaired take) and the live take fail with the reason, nothing lands below
// the drive, and no "Copied" is logged. The drives are real folders under a
// temporary volumes root; the virtual volume system says which are mounted.
#include "BackupTestSupport.h"

#include "backup/LiveBackupWorker.h"
#include "platform/volumes/RecordingDrive.h"
#include "platform/volumes/VirtualVolumeSystem.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kCardBytes = 64ULL << 30;

class BackupDriveGuardTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        volumesRoot_ = home_.pathStd() + "/volumes";
        recordingCard_ = mountPoint("REC");
        volumes_.addVolume(recordingCard_, "REC", kCardBytes, kCardBytes, "/dev/sdb1");
        fs::create_directories(recordingCard_ + "/takes");
        source_ = recordingCard_ + "/takes/A001.wav";
        writeBytes(source_, patternBytes(4096, 3));
        setVolumesRoots({volumesRoot_});
        installVolumeSystem(&volumes_);
        done_.attach(queue_);
    }
    void TearDown() override
    {
        queue_.stop();
        installVolumeSystem(nullptr);
        setVolumesRoots(defaultVolumesRoots());
    }

    // A folder where a card is mounted, left as a plain folder until one is.
    std::string mountPoint(const std::string& name) const
    {
        const std::string path = volumesRoot_ + "/" + name;
        fs::create_directories(path);
        return path;
    }
    static size_t entriesBelow(const std::string& folder)
    {
        size_t count = 0;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
            ++count;
        return count;
    }
    bool logHas(const std::string& text) const { return home_.logText().find(text) != std::string::npos; }

    std::string volumesRoot_;
    std::string recordingCard_;
    std::string source_;
    VirtualVolumeSystem volumes_;
    BackupCopyQueue queue_;
    CompletedJobs done_;
};

enum class JobKind { Plain, ToMono, Repaired };

TEST_F(BackupDriveGuardTest, ACopyGoesOnlyOntoAMountedCardOtherThanTheRecordingOne)
{
    const std::string bk1 = mountPoint("BK1");
    volumes_.addVolume(bk1, "BK1", kCardBytes, kCardBytes, "/dev/sdc1");
    const std::string bk2 = mountPoint("BK2");
    volumes_.addVolume(bk2, "BK2", kCardBytes, kCardBytes, "/dev/sdd1");
    const std::string recAgain = mountPoint("REC 1");
    volumes_.addVolume(recAgain, "REC", kCardBytes, kCardBytes, "/dev/sdb1");  // the recording card mounted twice
    const std::string never = mountPoint("BK3");
    const std::string formatted = mountPoint("BK4");
    volumes_.addVolume(formatted, "BK4", kCardBytes, kCardBytes, "/dev/sde1");
    struct Case {
        const char* what;
        std::string drive;
        JobKind kind;
        std::function<void()> beforeTheCopy;  // runs after the job was queued
        std::string problem;                  // empty: copied
    };
    const Case cases[] = {
        {"mounted card", bk1, JobKind::Plain, [] {}, ""},
        {"card never mounted", never, JobKind::Plain, [] {}, "The backup drive " + never + " is not mounted."},
        {"card unmounted after the job was queued, converted copy", bk2, JobKind::ToMono,
         [&] { volumes_.remove(bk2); }, "The backup drive " + bk2 + " is not mounted."},
        {"card being formatted, repaired take", formatted, JobKind::Repaired,
         [&] { markVolumeFormatting(formatted); }, "The backup drive " + formatted + " is being formatted."},
        {"the recording card under another mount point", recAgain, JobKind::Plain, [] {},
         "The backup drive " + recAgain + " is on the recording drive."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string destination = c.drive + "/Tonvale/P/001";
        const size_t before = done_.jobs().size();
        queue_.pause();
        queue_.start();
        if (c.kind == JobKind::Repaired)
            ASSERT_TRUE(queue_.tryQueueRepairedCopy(source_, destination, 0, 0, c.drive));
        else
            ASSERT_TRUE(queue_.tryQueueCopy(source_, destination, 0, c.kind == JobKind::ToMono ? 1 : 0, nullptr,
                                            c.drive));
        c.beforeTheCopy();
        queue_.resume();
        ASSERT_TRUE(done_.waitFor(before + 1));
        clearVolumeFormatting(formatted);
        const BackupCopyQueue::CopyJob job = done_.jobs().back();
        if (c.problem.empty()) {
            EXPECT_FALSE(job.failed) << job.errorMessage;
            EXPECT_EQ(readBytes(destination + "/A001.wav"), readBytes(source_));
            EXPECT_TRUE(logHas("BackupCopyQueue: Copied A001.wav to " + destination));
            continue;
        }
        EXPECT_TRUE(job.failed);
        EXPECT_EQ(job.errorMessage, c.problem);
        EXPECT_TRUE(logHas("BackupCopyQueue: " + c.problem));
        EXPECT_FALSE(logHas("Copied A001.wav to " + destination));
        EXPECT_EQ(entriesBelow(c.drive), 0u) << "nothing is written where no card of its own is";
    }
}

// A live take to a drive whose card is not mounted: whether the worker was
// made while the card was out (it knows the empty mount point as its root)
// or the card went before the take, the take fails and writes nothing.
TEST_F(BackupDriveGuardTest, ALiveTakeGoesOnlyOntoAMountedCard)
{
    auto ring = std::make_shared<RecordingRing>(33, 48000);
    ring->publishWritePosition(4800);
    for (const bool mountedWhenMade : {false, true}) {
        SCOPED_TRACE(mountedWhenMade ? "card went before the take" : "worker made on the empty mount point");
        const std::string drive = mountPoint(mountedWhenMade ? "BK1" : "BK2");
        if (mountedWhenMade)
            volumes_.addVolume(drive, "BK1", kCardBytes, kCardBytes);
        LiveBackupWorker worker(drive);
        volumes_.remove(drive);
        LiveBackupWorker::TakeDescriptor take;
        take.ring = ring;
        take.control = std::make_shared<LiveBackupWorker::TakeControl>();
        take.destinationDir = drive + "/Tonvale/P/001";
        take.baseName = "A001";
        take.armed[0] = true;
        const auto control = take.control;
        control->endFrame.store(4800);
        ASSERT_TRUE(worker.enqueue(std::move(take)));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (control->status.load() == LiveBackupWorker::Pending && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(control->status.load(), LiveBackupWorker::Failed);
        EXPECT_TRUE(worker.hasError());
        EXPECT_TRUE(logHas("LiveBackupWorker: The backup drive " + drive + " is not mounted."));
        EXPECT_EQ(entriesBelow(drive), 0u);
    }
}

}  // namespace
