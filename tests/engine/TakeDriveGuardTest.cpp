// The engine's own guard on where a take goes, behind the window's: a save
// location on a card that is not mounted or is being formatted refuses the
// take and makes no folder; a backup drive on a card being formatted is left
// out of the take's live backup and its copy after the close, with one log
// line, while the other drive gets the take. A backup card that is not
// mounted gets nothing from any copy and shows failed; the recording card is
// never a backup of itself.

#include "TakeRoadSupport.h"

#include "core/ConfigManager.h"
#include "engine/take/FalseTakeMove.h"
#include "engine/take/TakeFiles.h"
#include "platform/volumes/RecordingDrive.h"
#include "platform/volumes/VirtualVolumeSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSecond = 48000;

class TakeDriveGuardTest : public TakeRoadTest {
protected:
    void SetUp() override
    {
        TakeRoadTest::SetUp();
        root_ = home_.pathStd() + "/volumes";
        fs::create_directories(root_);
        setVolumesRoots({root_});
        installVolumeSystem(&volumes_);
    }
    void TearDown() override
    {
        installVolumeSystem(nullptr);
        setVolumesRoots(defaultVolumesRoots());
        TakeRoadTest::TearDown();
    }

    std::string folder(const std::string& name) const
    {
        const std::string path = root_ + "/" + name;
        fs::create_directories(path);
        return path;
    }

    static size_t wavCount(const std::string& root)
    {
        if (!fs::exists(root))
            return 0;
        return static_cast<size_t>(std::count_if(fs::recursive_directory_iterator(root), {}, [](const auto& entry) {
            return entry.is_regular_file() && entry.path().extension() == ".wav";
        }));
    }

    static size_t entriesBelow(const std::string& folder)
    {
        return static_cast<size_t>(std::distance(fs::recursive_directory_iterator(folder), {}));
    }

    // One take of half a second, and every copy after it ended; `whileRecording`
    // looks at the take once it started.
    void recordTake(const std::function<void()>& whileRecording = [] {})
    {
        step(kSecond / 4);
        ASSERT_TRUE(engine_->startRecording());
        whileRecording();
        step(kSecond / 2);
        EXPECT_TRUE(engine_->stopRecording());
        EXPECT_TRUE(waitUntilIdle());
        ASSERT_NO_FATAL_FAILURE(waitForCopies());
    }

    void waitForCopies()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (engine_->isBackupCopyActive() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_FALSE(engine_->isBackupCopyActive());
    }

    std::string root_;
    VirtualVolumeSystem volumes_;
};

TEST_F(TakeDriveGuardTest, ASaveLocationOnACardThatIsNotThereRefusesTheTake)
{
    setUpTakeRoad(4, kFileFormatPolyphonic);
    armTracks({0});
    engine_->setPostrollDuration(0);
    const std::string pulled = folder("PULLED");
    const std::string card = folder("CARD");
    volumes_.addVolume(card, "CARD", 32ULL << 30, 8ULL << 30);
    struct Case {
        const char* what;
        std::string saveLocation;
        bool formatting;
        std::string refusal;
    };
    const Case cases[] = {
        {"plain folder where a card should be", pulled, false, "The recording drive " + pulled + " is not mounted."},
        {"card being formatted", card + "/takes", true, "The recording drive " + card + " is being formatted."},
        {"mounted card", card + "/takes", false, ""},
        {"folder outside the volumes roots", home_.pathStd() + "/Recordings", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigManager::getInstance()->setString("media.saveLocation", c.saveLocation);
        if (c.formatting)
            markVolumeFormatting(card);
        step(kSecond / 4);
        const bool started = engine_->startRecording();
        if (c.formatting)
            clearVolumeFormatting(card);
        EXPECT_EQ(started, c.refusal.empty());
        if (!started) {
            EXPECT_EQ(engine_->getTakeStartRefusal(), c.refusal);
            EXPECT_FALSE(fs::exists(c.saveLocation + "/Project")) << "no folder is made on the system disk";
            EXPECT_EQ(wavCount(c.saveLocation), 0u);
            continue;
        }
        step(kSecond / 2);
        EXPECT_TRUE(engine_->stopRecording());
        EXPECT_TRUE(waitUntilIdle());
        EXPECT_EQ(wavCount(c.saveLocation), 1u);
    }
}

// With live backup on and off: the drive being formatted receives nothing
// (neither the live copy nor the copy after the close), the other one the take.
TEST_F(TakeDriveGuardTest, ABackupDriveBeingFormattedIsLeftOutOfTheTake)
{
    setUpTakeRoad(4, kFileFormatPolyphonic);
    armTracks({0});
    engine_->setPostrollDuration(0);
    const std::string formatting = folder("FMT");
    const std::string other = folder("OTHER");
    volumes_.addVolume(formatting, "FMT", 32ULL << 30, 8ULL << 30);
    volumes_.addVolume(other, "OTHER", 32ULL << 30, 8ULL << 30);
    const std::string line = "Backup drive 1 (" + formatting + ") is being formatted; left out of this take's backups";
    engine_->setBackupMediaPathsWithFormats(true, {{formatting, 0}, {other, 0}});
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live backup" : "copy after the take");
        engine_->setLiveBackupActiveTake(live);
        const size_t otherBefore = wavCount(other);
        const int linesBefore = logCount(line);
        {
            const VolumeFormattingMark mark(formatting);
            ASSERT_NO_FATAL_FAILURE(recordTake([&] {
                const auto controls = engine_->takeRecorder().liveTakeControls();
                if (live) {
                    ASSERT_EQ(controls.size(), 2u);
                    EXPECT_FALSE(controls[0]);
                    EXPECT_TRUE(controls[1]);
                }
            }));
        }
        EXPECT_EQ(logCount(line), linesBefore + 1);
        EXPECT_EQ(wavCount(formatting), 0u);
        EXPECT_EQ(wavCount(other), otherBefore + 1);
        EXPECT_FALSE(engine_->hasBackupDriveError(0));
    }

    // Once the format is over the drive takes part again.
    ASSERT_NO_FATAL_FAILURE(recordTake());
    EXPECT_EQ(wavCount(formatting), 1u);
    EXPECT_EQ(logCount(line), 2);
}

// The card of backup drive 2 is not mounted: its mount point is a plain
// folder on the system disk. Neither the live copy, nor the copy after the
// close, nor a repaired take's copy writes there, and a false take leaves
// the folder alone; the drive shows failed, no "Copied" names it, and the
// mounted drive gets every take.
TEST_F(TakeDriveGuardTest, ABackupCardThatIsNotMountedGetsNothingAndShowsFailed)
{
    setUpTakeRoad(4, kFileFormatPolyphonic);
    armTracks({0});
    engine_->setPostrollDuration(0);
    const std::string mounted = folder("BK1");
    volumes_.addVolume(mounted, "BK1", 32ULL << 30, 8ULL << 30);
    const std::string unmounted = folder("BK2");
    const std::string refusal = "The backup drive " + unmounted + " is not mounted.";
    engine_->setBackupMediaPathsWithFormats(true, {{mounted, 0}, {unmounted, 0}});
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live backup" : "copy after the take");
        engine_->setLiveBackupActiveTake(live);
        engine_->clearBackupDriveError(1);
        const size_t mountedBefore = wavCount(mounted);
        ASSERT_NO_FATAL_FAILURE(recordTake());
        EXPECT_EQ(wavCount(mounted), mountedBefore + 1);
        EXPECT_FALSE(engine_->hasBackupDriveError(0));
        EXPECT_TRUE(engine_->hasBackupDriveError(1));
    }
    EXPECT_EQ(logCount("LiveBackupWorker: " + refusal), 1);
    EXPECT_EQ(logCount("BackupCopyQueue: " + refusal), 2);

    const std::vector<std::string> files = engine_->getLastClosedTakeFiles();
    ASSERT_EQ(files.size(), 1u);
    engine_->clearBackupDriveError(1);
    EXPECT_EQ(engine_->queueRepairedTakeBackups(baseRecordingFolder(), files), 2);
    ASSERT_NO_FATAL_FAILURE(waitForCopies());
    EXPECT_TRUE(engine_->hasBackupDriveError(1));
    EXPECT_EQ(logCount("BackupCopyQueue: " + refusal), 3);
    EXPECT_EQ(entriesBelow(unmounted), 0u) << "nothing on the system disk where the card belongs";
    EXPECT_EQ(logCount(" to " + unmounted), 0) << "no copy is reported for it";

    // A copy an older version left in the plain folder is no backup to move.
    const std::string takeFolder = fs::path(files[0]).parent_path().string();
    const std::string relative = fs::path(takeFolder).lexically_relative(baseRecordingFolder()).string();
    const std::string stray = unmounted + "/Tonvale/" + relative + "/" + fs::path(files[0]).filename().string();
    fs::create_directories(fs::path(stray).parent_path());
    std::ofstream(stray) << "old";
    const FalseTakeMoveResult moved = moveToFalseTakes(takeFolder, files);
    ASSERT_EQ(moved.movedCount(), 1);
    engine_->moveFalseTakeOnBackups(baseRecordingFolder(), takeFolder,
                                    {{moved.files[0].sourcePath, moved.files[0].targetPath}});
    EXPECT_TRUE(fs::exists(stray));
    EXPECT_FALSE(fs::exists(fs::path(stray).parent_path() / "FALSETAKES"));
    EXPECT_EQ(logCount("False take not moved on a backup drive: " + refusal), 1);
    EXPECT_EQ(wavCount(mounted + "/Tonvale/" + relative + "/FALSETAKES"), 1u) << "the mounted drive's copy moved";
}

// The recording card is no backup of itself, under its own mount point or
// another mount of the same device: such a drive gets no live copy and no
// copy after the close, counts as no verified backup and shows failed, with
// one log line per take; the other drive gets the take.
TEST_F(TakeDriveGuardTest, TheRecordingCardIsNoBackupOfItself)
{
    setUpTakeRoad(4, kFileFormatPolyphonic);
    armTracks({0});
    engine_->setPostrollDuration(0);
    const std::string card = folder("Tonvale");
    volumes_.addVolume(card, "Tonvale", 32ULL << 30, 8ULL << 30, "/dev/sdb1");
    const std::string again = folder("Tonvale 1");
    volumes_.addVolume(again, "Tonvale", 32ULL << 30, 8ULL << 30, "/dev/sdb1");
    const std::string other = folder("BK2");
    volumes_.addVolume(other, "BK2", 32ULL << 30, 8ULL << 30, "/dev/sdc1");
    ConfigManager::getInstance()->setString("media.saveLocation", card + "/takes");
    engine_->setBackupMediaPathsWithFormats(true, {{card, 0}, {other, 0}, {again, 0}});
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live backup" : "copy after the take");
        engine_->setLiveBackupActiveTake(live);
        for (int drive = 0; drive < 3; ++drive)
            engine_->clearBackupDriveError(drive);
        const size_t otherBefore = wavCount(other);
        ASSERT_NO_FATAL_FAILURE(recordTake([&] {
            const auto controls = engine_->takeRecorder().liveTakeControls();
            if (live) {
                ASSERT_EQ(controls.size(), 3u);
                EXPECT_FALSE(controls[0]);
                EXPECT_TRUE(controls[1]);
                EXPECT_FALSE(controls[2]);
            }
            EXPECT_TRUE(engine_->hasBackupDriveError(0)) << "missing from the take's start";
        }));
        EXPECT_EQ(wavCount(card + "/takes"), live ? 1u : 2u);
        EXPECT_EQ(wavCount(other), otherBefore + 1);
        EXPECT_TRUE(engine_->hasBackupDriveError(0));
        EXPECT_FALSE(engine_->hasBackupDriveError(1));
        EXPECT_TRUE(engine_->hasBackupDriveError(2));
    }
    EXPECT_FALSE(fs::exists(card + "/Tonvale"));
    EXPECT_FALSE(fs::exists(again + "/Tonvale"));
    for (const auto& [number, path] : {std::pair<int, std::string>{1, card}, {3, again}}) {
        EXPECT_EQ(logCount("CoreAudio: Backup drive " + std::to_string(number) + " (" + path +
                           ") is on the recording drive; left out of this take's backups"),
                  2);
        EXPECT_EQ(logCount("Live backup verified; fallback copy skipped for " + path + "/"), 0);
    }
    EXPECT_EQ(logCount("BackupCopyQueue: Copied"), 1) << "only the other drive's copy after the take";
    EXPECT_EQ(logCount("Live backup verified; fallback copy skipped for " + other + "/"), 1);
}

} // namespace
