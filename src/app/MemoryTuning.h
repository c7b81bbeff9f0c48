#pragma once

#include <QString>

// Page faults are expensive on the virtual machines we run on: touching the ~100 MB that a vault of 100,000
// entries takes costs several hundred milliseconds with 4 KiB pages. Letting malloc use transparent huge
// pages cuts that to a fraction. glibc reads the switch only from the environment at process start, so the
// process starts itself again once with it set.
class MemoryTuning
{
public:
    // Call first thing in main(). Returns only in the process that carries on (the restarted one, or this one
    // when restarting is not possible).
    static void preferHugePages(char** argv);
    // The same, but only for a vault big enough to pay for the restart: it costs ~15 ms (loading the libraries
    // twice), huge pages save ~35 ms at 10,000 entries and several hundred at 100,000, and nothing on an empty
    // vault. The database file's size tells before anything is read.
    static void preferHugePagesFor(char** argv, const QString& databaseFile);
};
