#include "ui/tools/ProcessRestart.h"

#include "core/DebugLog.h"
#include "platform/process/InheritedDescriptors.h"

#include <QFile>
#include <QProcessEnvironment>

bool startAfterProcessExits(qint64 waitForPid, const QString& program, const QStringList& arguments, int maxWaitSeconds)
{
    // $1 = the process to outlive, $2 = tenths of a second to wait at most,
    // then the program and its arguments.
    static const QString script = QStringLiteral(
        "i=0; while kill -0 \"$1\" 2>/dev/null && [ \"$i\" -lt \"$2\" ]; do sleep 0.1; i=$((i+1)); done; "
        "shift 2; exec \"$@\"");
    std::vector<std::string> shellArguments = {"-c", script.toStdString(), "tonvale-restart",
                                               std::to_string(waitForPid), std::to_string(maxWaitSeconds * 10),
                                               QFile::encodeName(program).toStdString()};
    for (const QString& argument : arguments)
        shellArguments.push_back(QFile::encodeName(argument).toStdString());
    // The old process may still hold its lock when the wait above gives up
    // (or sees it as a zombie not yet reaped): the new one learns whom it
    // replaces and waits for the lock itself.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kReplacedProcessVariable), QString::number(waitForPid));
    std::vector<std::string> entries;
    for (const QString& entry : environment.toStringList())
        entries.push_back(QFile::encodeName(entry).toStdString());
    // Not QProcess::startDetached: it hands the new process every descriptor
    // a library left inheritable (JACK's sockets among them), and a restart
    // that holds the old instance's JACK connection open wedges the server.
    std::string reason;
    if (!startDetachedWithStandardDescriptors("/bin/sh", shellArguments, entries, reason)) {
        debugLog("Restart: cannot start /bin/sh: " + reason);
        return false;
    }
    return true;
}

qint64 takeReplacedProcessId()
{
    const QByteArray value = qgetenv(kReplacedProcessVariable);
    qunsetenv(kReplacedProcessVariable);
    bool ok = false;
    const qint64 pid = value.toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}
