#include "MemoryTuning.h"

#include <QFileInfo>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Set only across our own restart: what GLIBC_TUNABLES held before ("-" when it was not set), so that the
// restarted process can give its children the environment the user gave us.
constexpr const char* kSaved = "ZAVA_SAVED_GLIBC_TUNABLES";

} // namespace

void MemoryTuning::preferHugePages(char** argv)
{
    static constexpr const char* kSwitch = "glibc.malloc.hugetlb";
    if (const char* saved = std::getenv(kSaved)) {
        // The restarted process: malloc has read the switch; the browser or file opener we start must not.
        if (std::strcmp(saved, "-") == 0)
            ::unsetenv("GLIBC_TUNABLES");
        else
            ::setenv("GLIBC_TUNABLES", saved, 1);
        ::unsetenv(kSaved);
        return;
    }
    const char* found = std::getenv("GLIBC_TUNABLES");
    if (found && std::strstr(found, kSwitch))
        return; // set deliberately by the user
    const bool wasSet = found != nullptr;
    const std::string current = found ? found : "";
    ::setenv(kSaved, wasSet ? current.c_str() : "-", 1);
    std::string value = std::string(kSwitch) + "=1";
    if (!current.empty())
        value = current + ":" + value;
    ::setenv("GLIBC_TUNABLES", value.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    // Not restarted: carry on with ordinary pages, and with the environment as it was.
    ::unsetenv(kSaved);
    if (wasSet)
        ::setenv("GLIBC_TUNABLES", current.c_str(), 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
}

void MemoryTuning::preferHugePagesFor(char** argv, const QString& databaseFile)
{
    // About 4,000 entries of the usual size.
    constexpr qint64 kWorthRestarting = 4 * 1024 * 1024;
    // The restarted process always goes on: it puts the environment back as the user gave it.
    if (std::getenv(kSaved) || QFileInfo(databaseFile).size() >= kWorthRestarting)
        preferHugePages(argv);
}
