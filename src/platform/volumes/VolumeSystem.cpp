#include "platform/volumes/VolumeSystem.h"

#include "platform/volumes/LinuxVolumeSystem.h"

namespace {

VolumeSystem* installed = nullptr;

} // namespace

std::optional<MountedVolume> VolumeSystem::volumeForPath(const std::string& path) const
{
    std::optional<MountedVolume> best;
    for (const MountedVolume& volume : mountedVolumes()) {
        if (!volume.valid || !volume.ready || !rootHoldsPath(volume.rootPath, path))
            continue;
        if (!best || volume.rootPath.size() > best->rootPath.size())
            best = volume;
    }
    return best;
}

VolumeSystem& volumeSystem()
{
    static LinuxVolumeSystem real;
    return installed ? *installed : real;
}

void installVolumeSystem(VolumeSystem* system)
{
    installed = system;
}
