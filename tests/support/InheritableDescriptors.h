#pragma once

#include <QString>
#include <QStringList>

// Descriptors opened the way a library may open them, without close-on-exec
// (libjack's sockets to the JACK server): a socket pair and a pipe, closed
// when the holder goes. Programs we start must not receive them.
class InheritableDescriptors {
public:
    InheritableDescriptors();
    ~InheritableDescriptors();
    InheritableDescriptors(const InheritableDescriptors&) = delete;
    InheritableDescriptors& operator=(const InheritableDescriptors&) = delete;

    // All four opened, none of them close-on-exec.
    bool ok() const;

private:
    int fds_[4] = {-1, -1, -1, -1};
};

// What process `pid` holds from descriptor 3 up, each "3 -> socket:[1234]";
// empty when it holds only standard input, output and error (or is gone).
QStringList descriptorsFrom3(qint64 pid);

// Waits up to `timeoutMs` until process `pid` runs the program named
// `programName` and waits in it (a `sleep`): before the exec it still holds
// what its parent had, and during its start-up the loader and the C library
// hold the files they read (briefly, as descriptor 3 and up). False when it
// never got there.
bool waitUntilRunning(qint64 pid, const QString& programName, int timeoutMs = 10000);

// The number a stand-in wrote into `pidFile`, waiting up to `timeoutMs` for
// it; 0 when none came.
qint64 waitForPidFile(const QString& pidFile, int timeoutMs = 10000);
