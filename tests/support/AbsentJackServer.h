#pragma once

#include <optional>
#include <string>

// The default audio system adds the device of the JACK server named by
// JACK_DEFAULT_SERVER ("default" when unset) whenever one runs, as one does
// on most Linux audio machines (jackd, or PipeWire's JACK). Every test main
// therefore names a server no one runs, for its own process and the programs
// it starts, so what a test sees does not depend on the machine's desktop.
// Tests of JACK start a server of their own and name it for their scope.

// Names this process's default JACK server after the process itself
// ("tonvale-test-absent-<pid>"), which no server uses.
void nameAbsentJackServer();

// Names `serverName` the default JACK server while it lives, then restores
// the name before it.
class ScopedDefaultJackServer {
public:
    explicit ScopedDefaultJackServer(const std::string& serverName);
    ~ScopedDefaultJackServer();
    ScopedDefaultJackServer(const ScopedDefaultJackServer&) = delete;
    ScopedDefaultJackServer& operator=(const ScopedDefaultJackServer&) = delete;

private:
    std::optional<std::string> before_;
};
