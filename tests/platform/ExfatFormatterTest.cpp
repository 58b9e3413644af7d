// The exFAT format run: the programs it starts and with what, how a failure,
// a hang and a missing kernel driver end, and, as root with loop devices, a
// real card image checked by exfatprogs' own tools.

#include "platform/volumes/ExfatFormatter.h"
#include "platform/volumes/VirtualVolumeSystem.h"
#include "support/ExternalTool.h"
#include "support/InheritableDescriptors.h"
#include "support/StandInPrograms.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace {

class ExfatFormatterFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path() + "/volumes";
        QDir().mkpath(root_ + "/CARD");
        setVolumesRoots({root_.toStdString()});
    }
    void TearDown() override { setVolumesRoots(defaultVolumesRoots()); }

    MountedVolume card() const
    {
        MountedVolume volume;
        volume.rootPath = (root_ + "/CARD").toStdString();
        volume.name = "CARD";
        volume.device = "/dev/sdz1";
        return volume;
    }

    QTemporaryDir dir_;
    StandInPrograms fakes_{dir_.path()};
    QString root_;
};

TEST_F(ExfatFormatterFake, UnmountsErasesWithTheLabelAndMountsBesideIt)
{
    ExfatFormatter formatter(
        {fakes_.make("umount", 0), fakes_.make("mkfs", 0), fakes_.make("mount", 0), fakes_.make("fuse", 0)});
    const ExfatFormatter::Result result = formatter.format(card());
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(result.mountedPath, (root_ + "/Tonvale").toStdString());
    EXPECT_TRUE(QDir(root_ + "/Tonvale").exists());
    const QString card = root_ + "/CARD";
    EXPECT_EQ(fakes_.calls(), (QStringList{"umount " + card, "mkfs -L Tonvale /dev/sdz1",
                                    "mount -t exfat /dev/sdz1 " + root_ + "/Tonvale"}));
}

TEST_F(ExfatFormatterFake, FailuresStopTheRunAndSayWhy)
{
    struct Case {
        const char* what;
        int umountExit, mkfsExit, mountExit, fuseExit;
        bool ok, erased;
        int callCount;
        const char* reasonPart;
        int stepsEntered;  // the steps the observer was told of: unmount, erase, mount
    };
    const Case cases[] = {
        {"busy card", 32, 0, 0, 0, false, false, 1, "exit code 32", 1},
        {"mkfs fails", 0, 1, 0, 0, false, true, 2, "exit code 1", 2},
        {"no kernel exfat: FUSE mounts", 0, 0, 32, 0, true, true, 4, "", 3},
        {"neither mount works", 0, 0, 32, 1, false, true, 4, "could not be mounted", 3},
    };
    using Step = ExfatFormatter::Step;
    const std::vector<Step> allSteps = {Step::Unmount, Step::Erase, Step::Mount};
    for (const Case& c : cases) {
        QFile::remove(fakes_.callLog());
        ExfatFormatter formatter({fakes_.make("umount", c.umountExit), fakes_.make("mkfs", c.mkfsExit),
                                  fakes_.make("mount", c.mountExit), fakes_.make("fuse", c.fuseExit)});
        std::vector<Step> entered;
        formatter.setStepObserver([&](Step step) {
            // Told before the step's program runs, never after.
            EXPECT_EQ(fakes_.calls().size(), static_cast<qsizetype>(entered.size())) << c.what;
            entered.push_back(step);
        });
        const ExfatFormatter::Result result = formatter.format(card());
        EXPECT_EQ(entered, std::vector<Step>(allSteps.begin(), allSteps.begin() + c.stepsEntered)) << c.what;
        EXPECT_EQ(result.ok, c.ok) << c.what << ": " << result.reason;
        EXPECT_EQ(result.erased, c.erased) << c.what;
        EXPECT_EQ(fakes_.calls().size(), c.callCount)
            << c.what << ": " << fakes_.calls().join(" | ").toStdString();
        EXPECT_NE(result.reason.find(c.reasonPart), std::string::npos) << c.what << ": " << result.reason;
        if (!c.ok) {
            EXPECT_EQ(ExfatFormatter::failureText("/m/CARD", result.reason),
                      "Failed to format /m/CARD.\n\nThe volume may be in use, or Tonvale may lack the rights to "
                      "unmount and format it.\n\n" + result.reason) << c.what;
        }
    }
}

TEST_F(ExfatFormatterFake, AHungStepIsKilledAndFails)
{
    ExfatFormatter formatter(
        {fakes_.make("umount", 0), fakes_.make("mkfs", 0, true), fakes_.make("mount", 0), fakes_.make("fuse", 0)});
    formatter.setTimeouts(300, 500);
    QElapsedTimer clock;
    clock.start();
    const ExfatFormatter::Result result = formatter.format(card());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.reason.find("still running after 500 ms"), std::string::npos) << result.reason;
    EXPECT_LT(clock.elapsed(), 10'000);  // not the fake's 30 s
    EXPECT_EQ(fakes_.calls().size(), 2);

    ExfatFormatter missing({(dir_.path() + "/no-such-program").toStdString(), "", "", ""});
    const ExfatFormatter::Result notStarted = missing.format(card());
    EXPECT_FALSE(notStarted.ok);
    EXPECT_NE(notStarted.reason.find("could not be started"), std::string::npos) << notStarted.reason;
}

TEST_F(ExfatFormatterFake, RefusesWhatIsNoExternalDriveAndDuringATake)
{
    ExfatFormatter formatter(
        {fakes_.make("umount", 0), fakes_.make("mkfs", 0), fakes_.make("mount", 0), fakes_.make("fuse", 0)});
    MountedVolume system = card();
    system.rootPath = "/";
    system.systemRoot = true;
    MountedVolume outside = card();
    outside.rootPath = dir_.path().toStdString() + "/elsewhere";
    MountedVolume noDevice = card();
    noDevice.device.clear();
    for (const MountedVolume& volume : {system, outside, noDevice}) {
        const ExfatFormatter::Result result = formatter.format(volume);
        EXPECT_FALSE(result.ok) << volume.rootPath;
        EXPECT_FALSE(result.reason.empty());
    }
    EXPECT_TRUE(fakes_.calls().isEmpty());

    bool recording = true;
    formatter.setTakeActiveCheck([&] { return recording; });
    const ExfatFormatter::Result refused = formatter.format(card());
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.reason.find("A take is recording"), std::string::npos) << refused.reason;
    EXPECT_TRUE(fakes_.calls().isEmpty());
    recording = false;
    EXPECT_TRUE(formatter.format(card()).ok);
}

// Each formatted card gets a mount point of its own: a first one formatted
// earlier keeps "Tonvale", and nothing is mounted over a folder that holds
// files or that a volume is mounted on (a fresh card's folder is empty).
TEST_F(ExfatFormatterFake, EachCardIsMountedAtAFreeMountPoint)
{
    const QString tonvale = root_ + "/Tonvale";
    const QString tonvale1 = root_ + "/Tonvale 1";
    auto folderWith = [](const QString& folder, const QString& file) {
        QDir().mkpath(folder);
        QFile note(folder + "/" + file);
        return note.open(QIODevice::WriteOnly) && note.write("kept") == 4;
    };
    struct Case {
        const char* what;
        std::function<bool()> arrange;  // what is at the mount points before the format
        std::vector<QString> mounted;   // volumes listed as mounted when the run starts
        QString formatted;              // the card's root before the format
        QString want;                   // empty: no free mount point, the run fails
    };
    const Case cases[] = {
        {"nothing there", [] { return true; }, {}, root_ + "/CARD", tonvale},
        {"an empty folder nothing is mounted on", [&] { return QDir().mkpath(tonvale); }, {}, root_ + "/CARD",
         tonvale},
        {"a first formatted card, empty and mounted", [&] { return QDir().mkpath(tonvale); }, {tonvale},
         root_ + "/CARD", tonvale1},
        {"a folder holding a file", [&] { return folderWith(tonvale, "take.wav"); }, {}, root_ + "/CARD", tonvale1},
        {"a folder holding a hidden file", [&] { return folderWith(tonvale, ".hidden"); }, {}, root_ + "/CARD",
         tonvale1},
        {"a file named Tonvale", [&] { return folderWith(root_, "Tonvale"); }, {}, root_ + "/CARD", tonvale1},
        {"two taken", [&] { return folderWith(tonvale, "a") && QDir().mkpath(tonvale1); }, {tonvale1},
         root_ + "/CARD", root_ + "/Tonvale 2"},
        {"the card itself was Tonvale", [&] { return QDir().mkpath(tonvale); }, {tonvale}, tonvale, tonvale},
        {"none of a hundred free",
         [&] {
             bool made = folderWith(tonvale, "a");
             for (int n = 1; n < 100; ++n)
                 made = made && folderWith(root_ + "/Tonvale " + QString::number(n), "a");
             return made;
         },
         {}, root_ + "/CARD", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& entry : QDir(root_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (entry.startsWith("Tonvale"))
                QFileInfo(root_ + "/" + entry).isDir() ? QDir(root_ + "/" + entry).removeRecursively()
                                                       : QFile::remove(root_ + "/" + entry);
        QFile::remove(fakes_.callLog());
        ASSERT_TRUE(c.arrange());
        const QStringList before = QDir(root_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        ExfatFormatter formatter(
            {fakes_.make("umount", 0), fakes_.make("mkfs", 0), fakes_.make("mount", 0), fakes_.make("fuse", 0)});
        std::vector<std::string> mounted;
        for (const QString& root : c.mounted)
            mounted.push_back(root.toStdString());
        formatter.setMountedRoots(mounted);
        MountedVolume volume = card();
        volume.rootPath = c.formatted.toStdString();
        const ExfatFormatter::Result result = formatter.format(volume);
        if (c.want.isEmpty()) {
            EXPECT_FALSE(result.ok);
            EXPECT_TRUE(result.erased);
            EXPECT_NE(result.reason.find("no free mount point for Tonvale in " + root_.toStdString() + "/"),
                      std::string::npos)
                << result.reason;
            EXPECT_EQ(fakes_.calls().size(), 2) << "no mount was tried";
            continue;
        }
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(result.mountedPath, c.want.toStdString());
        EXPECT_EQ(fakes_.calls().value(2), "mount -t exfat /dev/sdz1 " + c.want);
        // What was there is there still, untouched.
        const QStringList after = QDir(root_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString& entry : before)
            EXPECT_TRUE(after.contains(entry)) << entry.toStdString();
    }
}

// The mount helper stays running as the card's daemon: it must not hold the
// sockets a library opened without close-on-exec (JACK's), or a server keeps
// a crashed recorder's connection alive until the card is unmounted.
TEST_F(ExfatFormatterFake, TheMountDaemonHoldsNoDescriptorOfOurs)
{
    InheritableDescriptors leak;
    ASSERT_TRUE(leak.ok());
    ExfatFormatter formatter({fakes_.make("umount", 0), fakes_.make("mkfs", 0), fakes_.makeDaemonStarter("mount"),
                              fakes_.make("fuse", 0)});
    const ExfatFormatter::Result result = formatter.format(card());
    ASSERT_TRUE(result.ok) << result.reason;
    const qint64 daemon = waitForPidFile(fakes_.daemonPidFile());
    ASSERT_GT(daemon, 0);
    ASSERT_TRUE(waitUntilRunning(daemon, "sleep"));
    const QStringList held = descriptorsFrom3(daemon);
    kill(static_cast<pid_t>(daemon), SIGKILL);
    EXPECT_TRUE(held.isEmpty()) << held.join(", ").toStdString();
}

// Real 32 MiB card images on loop devices, mounted under a temporary
// volumes root; whatever fails, no mount or loop device outlives the test.
class ExfatFormatterLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "SKIPPED: needs root for loop devices and mounts";
        for (const char* tool : {"losetup", "mkfs.exfat", "exfatlabel", "fsck.exfat", "mount.exfat-fuse"})
            TONVALE_REQUIRE_TOOL(tool);
        if (!QFile::exists("/dev/loop-control") || !QFile::exists("/dev/fuse"))
            GTEST_SKIP() << "SKIPPED: no loop devices or no FUSE on this machine";
        root_ = dir_.path() + "/volumes";
        setVolumesRoots({root_.toStdString()});
    }

    void TearDown() override
    {
        // The latest mount first: a card may sit on a folder of another.
        for (const QString& entry : QDir(root_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed))
            while (runTool("umount", {root_ + "/" + entry}).exitCode == 0) {
            }
        for (const QString& device : devices_)
            runTool("losetup", {"-d", device});
        setVolumesRoots(defaultVolumesRoots());
    }

    // A card labelled `name` mounted at <root>/<name>; empty, with the reason
    // in `skip`, when this machine cannot make one.
    MountedVolume mountedCard(const QString& name, std::string& skip)
    {
        const QString image = dir_.path() + "/" + name + ".img";
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(32 << 20)) {
            skip = "cannot make " + image.toStdString();
            return {};
        }
        file.close();
        const ToolResult attach = runTool("losetup", {"--find", "--show", image});
        if (attach.exitCode != 0) {
            skip = "losetup cannot attach an image here: " + attach.standardError.toStdString();
            return {};
        }
        const QString device = attach.standardOutput.trimmed();
        devices_ << device;
        const QString mountPoint = root_ + "/" + name;
        QDir().mkpath(mountPoint);
        bool mounted = runTool("mkfs.exfat", {"-L", name, device}).exitCode == 0;
        mounted = mounted && (runTool("mount", {"-t", "exfat", device, mountPoint}).exitCode == 0 ||
                              runTool("mount.exfat-fuse", {device, mountPoint}).exitCode == 0);
        if (!mounted) {
            skip = "the image could not be mounted here (no exfat driver and no FUSE)";
            return {};
        }
        MountedVolume volume;
        volume.rootPath = mountPoint.toStdString();
        volume.name = name.toStdString();
        volume.device = device.toStdString();
        return volume;
    }

    static bool writeFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("take") == 4;
    }

    QTemporaryDir dir_;
    QString root_;
    QStringList devices_;
};

TEST_F(ExfatFormatterLoop, FormatsARealImageCheckedByExfatprogs)
{
    std::string skip;
    const MountedVolume volume = mountedCard("OLDCARD", skip);
    if (volume.device.empty())
        GTEST_SKIP() << "SKIPPED: " << skip;
    const QString oldMount = QString::fromStdString(volume.rootPath);
    ASSERT_TRUE(writeFile(oldMount + "/old-take.wav"));

    const ExfatFormatter::Result result = ExfatFormatter().format(volume);
    EXPECT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(result.mountedPath, (root_ + "/Tonvale").toStdString());
    EXPECT_FALSE(QFile::exists(root_ + "/Tonvale/old-take.wav"));

    runTool("umount", {root_ + "/Tonvale"});
    runTool("umount", {oldMount});
    const QString device = QString::fromStdString(volume.device);
    const ToolResult label = runTool("exfatlabel", {device});
    EXPECT_TRUE(label.standardOutput.contains("Tonvale")) << label.standardOutput.toStdString()
                                                          << label.standardError.toStdString();
    const ToolResult check = runTool("fsck.exfat", {"-n", device});
    EXPECT_EQ(check.exitCode, 0) << check.standardOutput.toStdString() << check.standardError.toStdString();
}

// Two real cards formatted in turn, the formatter told of no mounted volume:
// the first card's fresh (empty) mount point is seen as a mount by its
// device, so the second card goes beside it and both stay reachable.
TEST_F(ExfatFormatterLoop, ASecondRealCardIsMountedBesideTheFirst)
{
    std::string skip;
    const MountedVolume first = mountedCard("BK1", skip);
    const MountedVolume second = first.device.empty() ? MountedVolume{} : mountedCard("BK2", skip);
    if (second.device.empty())
        GTEST_SKIP() << "SKIPPED: " << skip;

    const ExfatFormatter::Result one = ExfatFormatter().format(first);
    ASSERT_TRUE(one.ok) << one.reason;
    ASSERT_EQ(one.mountedPath, (root_ + "/Tonvale").toStdString());
    ASSERT_TRUE(QDir(root_ + "/Tonvale").isEmpty()) << "a fresh card";

    const ExfatFormatter::Result two = ExfatFormatter().format(second);
    ASSERT_TRUE(two.ok) << two.reason;
    EXPECT_EQ(two.mountedPath, (root_ + "/Tonvale 1").toStdString());
    // Each card is written where it is mounted, and only there.
    ASSERT_TRUE(writeFile(root_ + "/Tonvale/one.wav"));
    ASSERT_TRUE(writeFile(root_ + "/Tonvale 1/two.wav"));
    EXPECT_EQ(QDir(root_ + "/Tonvale").entryList(QDir::Files), QStringList({"one.wav"}));
    EXPECT_EQ(QDir(root_ + "/Tonvale 1").entryList(QDir::Files), QStringList({"two.wav"}));
    QFile mounts("/proc/self/mountinfo");
    ASSERT_TRUE(mounts.open(QIODevice::ReadOnly));
    const QByteArray table = mounts.readAll();
    EXPECT_TRUE(table.contains(QFile::encodeName(root_ + "/Tonvale ")));
    EXPECT_TRUE(table.contains(QFile::encodeName(root_ + "/Tonvale\\0401 "))) << "mountinfo writes a blank as \\040";
}

// A FUSE daemon may hold the device a moment after the unmount returns: the
// stand-in unmount leaves a holder of the device behind for half a second,
// and the erase waits for it instead of failing on a busy device.
TEST_F(ExfatFormatterLoop, TheEraseWaitsForADeviceStillHeldAfterTheUnmount)
{
    TONVALE_REQUIRE_TOOL("python3");
    std::string skip;
    const MountedVolume card = mountedCard("HELD", skip);
    if (card.device.empty())
        GTEST_SKIP() << "SKIPPED: " << skip;
    const QString held = dir_.path() + "/held";
    const QString unmount = dir_.path() + "/umount-leaving-a-holder";
    QFile script(unmount);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QString("#!/bin/sh\n"
                         "umount \"$1\" || exit 1\n"
                         "python3 -c 'import os, sys, time\n"
                         "fd = os.open(sys.argv[1], os.O_RDONLY | os.O_EXCL)\n"
                         "open(sys.argv[2], \"w\").close()\n"
                         "time.sleep(0.5)' '%1' '%2' </dev/null >/dev/null 2>&1 &\n"
                         "while [ ! -e '%2' ]; do sleep 0.01; done\n")
                     .arg(QString::fromStdString(card.device), held)
                     .toUtf8());
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    const ExfatFormatter::Result result =
        ExfatFormatter({unmount.toStdString(), "mkfs.exfat", "mount", "mount.exfat-fuse"}).format(card);
    EXPECT_TRUE(QFile::exists(held)) << "the holder ran";
    EXPECT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(result.mountedPath, (root_ + "/Tonvale").toStdString());
}

} // namespace
