#include "platform/volumes/VolumeSystem.h"

#include "platform/volumes/LinuxVolumeSystem.h"

#include <atomic>

namespace {

// Installed by a test while backup threads may ask: acquire pairs with the
// release of the install, so a reader sees the system fully made.
std::atomic<VolumeSystem*> installed{nullptr};

bool rootHolds(const std::string& root, const std::string& path)
{
    if (root == "/")
        return !path.empty() && path[0] == '/';
    if (path.compare(0, root.size(), root) != 0)
        return false;
    return path.size() == root.size() || path[root.size()] == '/';
}

} // namespace

std::optional<MountedVolume> VolumeSystem::volumeForPath(const std::string& path) const
{
    std::optional<MountedVolume> best;
    for (const MountedVolume& volume : mountedVolumes()) {
        if (!volume.valid || !volume.ready || !rootHolds(volume.rootPath, path))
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
