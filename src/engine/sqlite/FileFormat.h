#pragma once

#include <QString>

namespace Engine {

enum class FileFormat
{
    Missing,
    Empty,
    SQLite,
    Jet, // Jet 3 / Jet 4 .mdb and ACE .accdb, recognised by their header
    Unknown
};

// Recognises the format by the file's first bytes, never by its name.
FileFormat detectFormat(const QString& path);

} // namespace Engine
