#pragma once

#include <optional>

// The modes of the program that need no window: --help, --version, --backup [FOLDER], --import ARCHIVE,
// --import-from FILE, --export-csv FILE, --health and --serve.
// They run on a plain core application, so they work on a machine without a window system, for example
// from a scheduler.
class CommandLine
{
public:
    // The exit code when the arguments ask for one of these modes (after running it); nothing when they ask
    // for the program's window.
    static std::optional<int> runIfAsked(int argc, char** argv);

    // Findings: --health checked every account and found at least one with a problem.
    enum ExitCode { Success = 0, Failure = 1, UsageError = 2, Findings = 3 };
};
