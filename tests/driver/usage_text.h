// The usage text as a sysop reads it, for the tests of the command line and of the run.
#pragma once

namespace zub::test {

constexpr const char* UsageText =
    "\nUsage: ZUB [-c<config>] [-h] [-a[n]]\n\n"
    "-c<config>     Use <config> configuration file\n"
    "-a[n]          Use the nth \"last-date\" for announcements\n"
    "               -a: do not announce; 0 <= n <= 9\n"
    "-h             Help\n"
    "-c <config>    The same as -c<config>\n"
    "-n, --dry-run  Show what a run would change, change nothing\n"
    "--dry-run=DIR  The same, writing the lists into DIR\n"
    "--check        Check the configuration and the board's files, change nothing\n"
    "--help         Help, ending with exit code 0\n"
    "--version      Print the name and version and end\n";

}  // namespace zub::test
