#pragma once

#include <QString>

// What the program was asked to do on its command line: `halvoren [--any-database] [FILE]`,
// --help, --version.
namespace CommandLine {

struct Request
{
    bool run = true;          // false: answered on the terminal, end with status
    int status = 0;           // the exit status when run is false
    QString file;             // FILE made absolute; empty when none was given
    bool anyDatabase = false; // --any-database: the demo rules are lifted for the run
};

// Reads the arguments before any window exists, so --help and --version answer without a
// display. Qt's own options (-platform, -style, ...) are left for QApplication.
Request read(int argc, char* argv[]);

} // namespace CommandLine
