#pragma once

#include <QString>

// Where the program's own files lie. The executables stay in the program's folder; the files that
// are the same on every machine (sample database, help file, translations) are installed apart
// from them, in the data folder of the installation. In the build tree both are one folder.
namespace ProgramData {

// The folder that holds the sample database, the help file and translations/.
QString folder();

// The same for a program in the folder given.
QString folderOf(const QString& programFolder);

// A file of that folder.
QString file(const QString& name);

} // namespace ProgramData
