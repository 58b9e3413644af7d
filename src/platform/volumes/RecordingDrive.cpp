#include "platform/volumes/RecordingDrive.h"

#include "platform/volumes/MountedVolume.h"

#include <map>
#include <mutex>

namespace {

std::mutex& marksMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, int>& marks()
{
    static std::map<std::string, int> roots;
    return roots;
}

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

void markVolumeFormatting(const std::string& rootPath)
{
    std::lock_guard<std::mutex> lock(marksMutex());
    ++marks()[withoutTrailingSlash(rootPath)];
}

void clearVolumeFormatting(const std::string& rootPath)
{
    std::lock_guard<std::mutex> lock(marksMutex());
    const auto found = marks().find(withoutTrailingSlash(rootPath));
    if (found != marks().end() && --found->second <= 0)
        marks().erase(found);
}

std::string formattingVolumeHolding(const std::string& path)
{
    const std::string folder = withoutTrailingSlash(path);
    std::lock_guard<std::mutex> lock(marksMutex());
    for (const auto& [root, count] : marks())
        if (count > 0 && rootHoldsPath(root, folder))
            return root;
    return {};
}

namespace {

// The longest mounted root holding the path is the volume it lives on; a
// card only when that volume is mounted under a volumes root.
const MountedVolume* cardHolding(const std::string& path, const std::vector<MountedVolume>& volumes)
{
    const MountedVolume* holder = nullptr;
    for (const MountedVolume& volume : volumes) {
        if (volume.valid && volume.ready && rootHoldsPath(volume.rootPath, path) &&
            (holder == nullptr || volume.rootPath.size() > holder->rootPath.size()))
            holder = &volume;
    }
    if (holder == nullptr || holder->systemRoot || !isUnderVolumesRoot(holder->rootPath))
        return nullptr;
    return holder;
}

// Why nothing may be written under the drive folder `path` ("The <role>
// ... is ..."); empty when it may.
std::string mountProblem(const std::string& role, const std::string& path, const std::vector<MountedVolume>& volumes)
{
    const std::string formatting = formattingVolumeHolding(path);
    if (!formatting.empty())
        return "The " + role + " " + formatting + " is being formatted.";
    if (isUnderVolumesRoot(path) && cardHolding(path, volumes) == nullptr)
        return "The " + role + " " + path + " is not mounted.";
    return {};
}

} // namespace

std::string recordingDriveProblem(const std::string& folder, const std::vector<MountedVolume>& volumes)
{
    return mountProblem("recording drive", withoutTrailingSlash(folder), volumes);
}

std::string recordingDriveProblem(const std::string& folder, const VolumeSystem& volumes)
{
    // The volumes are read only for a folder that could be on a card.
    if (formattingVolumeHolding(folder).empty() && !isUnderVolumesRoot(withoutTrailingSlash(folder)))
        return {};
    return recordingDriveProblem(folder, volumes.mountedVolumes());
}

std::string backupDriveProblem(const std::string& driveRoot, const std::string& recordingFolder,
                               const std::vector<MountedVolume>& volumes)
{
    const std::string path = withoutTrailingSlash(driveRoot);
    const std::string problem = mountProblem("backup drive", path, volumes);
    if (!problem.empty())
        return problem;
    if (!recordingFolder.empty() && onSameCard(path, recordingFolder, volumes))
        return "The backup drive " + path + " is on the recording drive.";
    return {};
}

std::string backupDriveProblem(const std::string& driveRoot, const std::string& recordingFolder,
                               const VolumeSystem& volumes)
{
    // A drive outside the volumes roots is on no card: only its formatting mark counts.
    if (!isUnderVolumesRoot(withoutTrailingSlash(driveRoot)))
        return backupDriveProblem(driveRoot, recordingFolder, std::vector<MountedVolume>{});
    return backupDriveProblem(driveRoot, recordingFolder, volumes.mountedVolumes());
}

bool onSameCard(const std::string& first, const std::string& second, const std::vector<MountedVolume>& volumes)
{
    const MountedVolume* one = cardHolding(withoutTrailingSlash(first), volumes);
    const MountedVolume* other = cardHolding(withoutTrailingSlash(second), volumes);
    if (one == nullptr || other == nullptr)
        return false;
    // A device is compared only where it names one ("/dev/sdb1"); a mount
    // source such as "fuse" may be shared by unrelated volumes.
    return one->rootPath == other->rootPath ||
           (!one->device.empty() && one->device[0] == '/' && one->device == other->device);
}
