#include "platform/volumes/ExfatFormatter.h"

#include "platform/process/InheritedDescriptors.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ExfatFormatter::Programs& programsStore()
{
    static ExfatFormatter::Programs programs;
    return programs;
}

// Enough for every card a recordist carries; beyond it something is wrong.
constexpr int kMountNameLimit = 100;

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string parentFolderOf(const std::string& rootPath)
{
    const std::string trimmed = withoutTrailingSlash(rootPath);
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? std::string() : trimmed.substr(0, slash + 1);
}

// A card mounted on a folder that still holds files hides them (the
// kernel's exfat) or is refused (FUSE: "mountpoint is not empty"); one
// mounted on another card's mount point hides that card.
bool isFreeMountPoint(const std::string& path, const std::string& parent)
{
    struct stat here {};
    if (lstat(path.c_str(), &here) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(here.st_mode))
        return false;
    struct stat above {};
    if (stat(parent.c_str(), &above) != 0 || above.st_dev != here.st_dev)
        return false;
    return QDir(QString::fromStdString(path))
        .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// A FUSE card's daemon lets go of the device a moment after the unmount
// has returned, later still on a loaded machine: an erase started at once
// finds the device busy. Waits, up to `timeoutMs`, until it opens
// exclusively, that is until nothing holds it any more.
void waitUntilDeviceIsFree(const std::string& device, int timeoutMs)
{
    constexpr std::chrono::milliseconds kRetry{20};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int fd = ::open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        if (errno != EBUSY || std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(kRetry);
    }
}

} // namespace

void ExfatFormatter::setDefaultPrograms(Programs programs)
{
    programsStore() = std::move(programs);
}

ExfatFormatter::Programs ExfatFormatter::defaultPrograms()
{
    return programsStore();
}

std::string ExfatFormatter::freeMountPathFor(const std::string& rootPath) const
{
    const std::string parent = parentFolderOf(rootPath);
    const std::string own = withoutTrailingSlash(rootPath);
    for (int number = 0; number < kMountNameLimit; ++number) {
        const std::string candidate = parent + kLabel + (number == 0 ? std::string() : " " + std::to_string(number));
        const bool listedMounted = candidate != own && std::find(mountedRoots_.begin(), mountedRoots_.end(),
                                                                 candidate) != mountedRoots_.end();
        if (!listedMounted && isFreeMountPoint(candidate, parent))
            return candidate;
    }
    return {};
}

std::string ExfatFormatter::failureText(const std::string& rootPath, const std::string& reason)
{
    std::string text = "Failed to format " + rootPath +
                       ".\n\nThe volume may be in use, or Tonvale may lack the rights to unmount and format it.";
    if (!reason.empty())
        text += "\n\n" + reason;
    return text;
}

ExfatFormatter::Run ExfatFormatter::run(const std::string& program, const std::vector<std::string>& arguments,
                                        int timeoutMs) const
{
    QStringList args;
    for (const std::string& argument : arguments)
        args << QString::fromStdString(argument);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The FUSE mount program stays running as the card's daemon, long after us.
    passOnlyStandardDescriptors(process);
    process.start(QString::fromStdString(program), args);
    if (!process.waitForStarted(timeoutMs))
        return {false, program + " could not be started: " + process.errorString().toStdString()};
    if (!process.waitForFinished(timeoutMs)) {
        // A hung erase or mount must not leave a process behind that still writes to the card.
        process.kill();
        process.waitForFinished(-1);
        const std::string limit = timeoutMs % 1000 == 0 ? std::to_string(timeoutMs / 1000) + " s"
                                                       : std::to_string(timeoutMs) + " ms";
        return {false, program + " was still running after " + limit + " and was stopped"};
    }
    const std::string output = process.readAll().trimmed().toStdString();
    if (process.exitStatus() != QProcess::NormalExit)
        return {false, program + " crashed" + (output.empty() ? "" : ": " + output)};
    if (process.exitCode() != 0)
        return {false, program + " failed with exit code " + std::to_string(process.exitCode()) +
                           (output.empty() ? "" : ": " + output)};
    return {true, {}};
}

ExfatFormatter::Result ExfatFormatter::format(const MountedVolume& volume) const
{
    Result result;
    if (volume.systemRoot || volume.rootPath == "/") {
        result.reason = "The system volume cannot be formatted.";
        return result;
    }
    if (!isUnderVolumesRoot(volume.rootPath)) {
        result.reason = volume.rootPath + " is not an external drive.";
        return result;
    }
    if (volume.device.empty()) {
        result.reason = "The device of " + volume.rootPath + " is unknown.";
        return result;
    }

    if (takeActive_ && takeActive_()) {
        result.reason = "A take is recording; stop it before formatting a drive.";
        return result;
    }

    enterStep(Step::Unmount);
    Run step = run(programs_.unmount, {volume.rootPath}, shortStepTimeoutMs_);
    if (!step.ok) {
        result.reason = step.reason;
        return result;
    }
    enterStep(Step::Erase);
    waitUntilDeviceIsFree(volume.device, shortStepTimeoutMs_);
    step = run(programs_.mkfs, {"-L", kLabel, volume.device}, eraseTimeoutMs_);
    if (!step.ok) {
        // mkfs may have written part of the volume before it failed.
        result.erased = true;
        result.reason = step.reason;
        return result;
    }
    result.erased = true;

    enterStep(Step::Mount);
    const std::string target = freeMountPathFor(volume.rootPath);
    if (target.empty()) {
        result.reason = "Formatted, but could not be mounted: no free mount point for " + std::string(kLabel) +
                        " in " + parentFolderOf(volume.rootPath);
        return result;
    }
    const QString targetFolder = QString::fromStdString(target);
    const bool madeFolder = !QFileInfo::exists(targetFolder);
    if (!QDir().mkpath(targetFolder)) {
        result.reason = "Formatted, but could not be mounted: cannot create the mount point " + target;
        return result;
    }
    step = run(programs_.mount, {"-t", "exfat", volume.device, target}, shortStepTimeoutMs_);
    if (!step.ok) {
        // Kernels without the exfat module mount it through FUSE.
        const Run fuse = run(programs_.fuseMount, {volume.device, target}, shortStepTimeoutMs_);
        if (!fuse.ok) {
            // An empty folder of ours left behind would look like a card that is not mounted.
            if (madeFolder)
                QDir().rmdir(targetFolder);
            result.reason = "Formatted, but could not be mounted: " + step.reason + "; " + fuse.reason;
            return result;
        }
    }
    result.ok = true;
    result.mountedPath = target;
    return result;
}
