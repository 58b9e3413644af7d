#pragma once

#include <string>
#include <vector>

class QProcess;

// Programs we start receive standard input, output and error and nothing
// else. Our own files and sockets are opened close-on-exec, but libraries
// open theirs as they please: libjack's sockets to the JACK server are not.
// A program that outlives us holding one (the FUSE daemon of a card we
// mounted) keeps the server believing we are alive after a crash, and the
// next start hangs on it.

// Marks every descriptor from 3 up close-on-exec: close_range where the
// kernel has it, else one by one up to the descriptor limit. Only
// async-signal-safe calls, so a child may run it between fork and exec.
// Nothing is closed: a descriptor the parent needs until the exec (the
// status pipe QProcess reads) stays open until then.
void markDescriptorsCloseOnExecFrom3() noexcept;
// The one-by-one way, for kernels without close_range.
void markDescriptorsCloseOnExecOneByOne() noexcept;

// Makes `process` run markDescriptorsCloseOnExecFrom3 in its child before
// the exec. For start() only: Qt 6.4's startDetached() skips the modifier
// (see startDetachedWithStandardDescriptors).
void passOnlyStandardDescriptors(QProcess& process);

// Starts `program` (a path; not looked up in PATH) with `arguments` and the
// `environment` ("NAME=value" entries) in a session of its own, detached:
// it is not our child and outlives us, and it inherits only standard input,
// output and error. False with the reason when it could not be started
// (fork failed, or the exec: a missing or non-executable program).
bool startDetachedWithStandardDescriptors(const std::string& program, const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& environment, std::string& reason);
