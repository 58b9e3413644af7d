#pragma once

#include "platform/volumes/VolumeSystem.h"

#include <string>

// Whether a take may be written under a folder: a card that was pulled,
// unmounted or is being formatted leaves its mount point behind as a plain
// folder on the system disk, and a take written there is on no card at all.
//
// The same holds for every backup: a copy goes only onto the mounted drive it
// names, and never onto the recording drive, where it would be no second copy.
//
// Threads: the formatting marks are kept under a mutex, so the take close
// (ring writer thread) may ask as well as the GUI thread that sets them. The
// checks that read the volume system run on any thread that may read it
// (see VolumeSystem.h): the GUI thread, and the backup threads at the moment
// they write.

// A volume being formatted, by its root path, from before its unmount until
// the format has ended. Marks count: a root marked twice needs two clears.
void markVolumeFormatting(const std::string& rootPath);
void clearVolumeFormatting(const std::string& rootPath);
// The root of the volume being formatted that holds `path`; empty when none.
std::string formattingVolumeHolding(const std::string& path);

// Marks a root for the lifetime of the guard.
class VolumeFormattingMark {
public:
    explicit VolumeFormattingMark(std::string rootPath) : rootPath_(std::move(rootPath))
    {
        markVolumeFormatting(rootPath_);
    }
    ~VolumeFormattingMark() { clearVolumeFormatting(rootPath_); }
    VolumeFormattingMark(const VolumeFormattingMark&) = delete;
    VolumeFormattingMark& operator=(const VolumeFormattingMark&) = delete;

private:
    std::string rootPath_;
};

// Why no take may be recorded under `folder`, as the recordist reads it;
// empty when it may. Refused: a folder on a volume being formatted, and a
// folder under a volumes root that no volume of its own holds (only the
// system disk, or a volume mounted above the volumes root). A folder
// outside the volumes roots is never refused here.
std::string recordingDriveProblem(const std::string& folder, const VolumeSystem& volumes);
// The same against volumes already read.
std::string recordingDriveProblem(const std::string& folder, const std::vector<MountedVolume>& volumes);

// Why no backup may be written under the backup drive `driveRoot`, as the
// recordist reads it; empty when it may. Refused as a recording drive would
// be (not mounted, being formatted), and a drive on the same card as
// `recordingFolder` (the save location or a take file on it; empty: not
// asked). A drive outside the volumes roots is only refused while formatted.
std::string backupDriveProblem(const std::string& driveRoot, const std::string& recordingFolder,
                               const std::vector<MountedVolume>& volumes);
// The same, reading the volumes only for a drive that could be on a card.
std::string backupDriveProblem(const std::string& driveRoot, const std::string& recordingFolder,
                               const VolumeSystem& volumes);

// Whether two paths lie on one card: the volumes holding them, mounted under
// a volumes root, are one (the same root, or the same device mounted twice).
// Paths on the system disk or outside the volumes roots are on no card.
bool onSameCard(const std::string& first, const std::string& second, const std::vector<MountedVolume>& volumes);
