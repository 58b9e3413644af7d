#include "platform/volumes/VolumeSystem.h"

#include "platform/volumes/LinuxVolumeSystem.h"

#include <atomic>

namespace {

// Installed by a test while backup threads may ask: acquire pairs with the
// release of the install, so a reader sees the system fully made.
std::atomic<VolumeSystem*> installed{nullptr};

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
    VolumeSystem* system = installed.load(std::memory_order_acquire);
    return system != nullptr ? *system : real;
}

void installVolumeSystem(VolumeSystem* system)
{
    installed.store(system, std::memory_order_release);
}
