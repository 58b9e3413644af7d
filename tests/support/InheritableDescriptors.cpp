#include "support/InheritableDescriptors.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace {

// Polled, as nothing tells us when another process has done its exec.
constexpr int kPollMs = 10;

// The link's own text ("socket:[1234]"), which QFileInfo would resolve as a path.
QByteArray readLink(const QString& path)
{
    char target[PATH_MAX];
    const ssize_t length = readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return length < 0 ? QByteArray("?") : QByteArray(target, static_cast<int>(length));
}

} // namespace

InheritableDescriptors::InheritableDescriptors()
{
    // Deliberately without SOCK_CLOEXEC and O_CLOEXEC: the test's leak.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0)
        fds_[0] = fds_[1] = -1;
    if (pipe(fds_ + 2) != 0)
        fds_[2] = fds_[3] = -1;
}

InheritableDescriptors::~InheritableDescriptors()
{
    for (int fd : fds_)
        if (fd >= 0)
            close(fd);
}

bool InheritableDescriptors::ok() const
{
    return std::all_of(std::begin(fds_), std::end(fds_),
                       [](int fd) { return fd >= 0 && (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0; });
}

QStringList descriptorsFrom3(qint64 pid)
{
    const QString folder = QString("/proc/%1/fd").arg(pid);
    QStringList held;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (name.toInt() >= 3)
            held << name + " -> " + QFile::decodeName(readLink(folder + "/" + name));
    }
    return held;
}

bool waitUntilRunning(qint64 pid, const QString& programName, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    const QString exe = QString("/proc/%1/exe").arg(pid);
    // Asleep ("S" in /proc/<pid>/stat): a program like sleep only waits
    // once its start-up (the loader, the locale files) is over; reading a
    // file in between shows as running or "D", never "S".
    auto asleep = [pid] {
        QFile stat(QString("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        const qsizetype nameEnd = text.lastIndexOf(')');
        return nameEnd >= 0 && text.mid(nameEnd + 2, 1) == "S";
    };
    while (!deadline.hasExpired()) {
        if (QFileInfo(QFile::decodeName(readLink(exe))).fileName() == programName && asleep())
            return true;
        QThread::msleep(kPollMs);
    }
    return false;
}

qint64 waitForPidFile(const QString& pidFile, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QFile file(pidFile);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            // Written with its line end, so a whole number has arrived.
            if (text.endsWith('\n'))
                return text.trimmed().toLongLong();
        }
        QThread::msleep(kPollMs);
    }
    return 0;
}
