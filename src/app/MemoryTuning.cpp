#include "MemoryTuning.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

void MemoryTuning::preferHugePages(char** argv)
{
    static constexpr const char* kSwitch = "glibc.malloc.hugetlb";
    const char* current = std::getenv("GLIBC_TUNABLES");
    if (current && std::strstr(current, kSwitch))
        return; // already set, by us or deliberately by the user
    std::string value = std::string(kSwitch) + "=1";
    if (current && *current)
        value = std::string(current) + ":" + value;
    ::setenv("GLIBC_TUNABLES", value.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    // Not restarted: carry on with ordinary pages.
}
