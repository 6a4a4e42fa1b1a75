#pragma once

#include "listsearch/CsvFile.h"
#include "platform/Services.h"

#include <optional>

namespace ListSearch {

// What the user answered about a file to import, with the file's first lines as read with the
// delimiter chosen.
struct ImportAnswer
{
    Platform::ImportChoice choice;
    CsvFile::Preview preview;
};

// Shows the import dialog for file: its first rows as a grid, read again with each delimiter
// the user picks. request gives the title, the prompt and what to ask; the delimiter and the
// rows are filled in here. Nothing when the user cancelled; raises when the file cannot be
// read at all.
std::optional<ImportAnswer> askImport(const QString& file, Platform::ImportRequest request);

} // namespace ListSearch
