#include "support/AbsentJackServer.h"

#include <unistd.h>

#include <cstdlib>

namespace {

constexpr const char* kServerVariable = "JACK_DEFAULT_SERVER";

} // namespace

void nameAbsentJackServer()
{
    ::setenv(kServerVariable, ("tonvale-test-absent-" + std::to_string(::getpid())).c_str(), 1);
}

ScopedDefaultJackServer::ScopedDefaultJackServer(const std::string& serverName)
{
    if (const char* before = std::getenv(kServerVariable))
        before_ = before;
    ::setenv(kServerVariable, serverName.c_str(), 1);
}

ScopedDefaultJackServer::~ScopedDefaultJackServer()
{
    if (before_)
        ::setenv(kServerVariable, before_->c_str(), 1);
    else
        ::unsetenv(kServerVariable);
}
