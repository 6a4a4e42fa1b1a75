#pragma once

#include "engine/sqlite/PendingFile.h"
#include "engine/sqlite/Progress.h"

#include <QString>
#include <QStringList>

// Jet / ACE files (.mdb, .accdb of the older desktop engine): read-only, and converted into the
// program's own SQLite format on request.
namespace Engine {

// True when the file's header says Jet or ACE, whatever its name.
bool isJetFile(const QString& path);

// Writes an SQLite database at sqlitePath (which must not exist yet) with every user table of the
// Jet file, every row, the column names as they were and the primary keys and indexes that can
// be read. Values keep their meaning:
//   integers -> INTEGER; single and double -> REAL; booleans -> 0 / 1;
//   money and decimal -> exact decimal text ("1234.5600"), in columns of TEXT affinity so that
//     SQLite never rounds them through a double;
//   dates -> text "YYYY-MM-DD HH:MM:SS" (years 100 to 9999, also before 1899);
//   text and memo -> text, line breaks kept; OLE and binary -> BLOB; GUIDs -> text "{...}".
// The result is written under a temporary name in the same folder and renamed into place when
// complete, so sqlitePath never holds half a database. The Jet file is only read.
// What could not be converted as it was is told in notes, when given: columns whose values the
// reader cannot give (left empty), tables whose rows it cannot all read (left out), and where
// the contents of attachment, multi-value and version-history columns went.
struct ConversionNotes
{
    QStringList lines;
    bool lost = false; // something of the file is not in the new database
};
void convertJetDatabase(const QString& jetPath, const QString& sqlitePath,
                        const Progress& progress = {}, ConversionNotes* notes = nullptr);

// The conversion of the open Jet / ACE database at path, bound for that path: once placed,
// that path holds the database in the program's own format. The Jet file is only read until then.
PendingFile convertedCopy(const QString& path, const Progress& progress = {},
                          ConversionNotes* notes = nullptr);

// What File, Repair tells the user about a Jet / ACE file; nothing is touched.
QString jetRepairNotSupportedText();

// The reader tool that runs beside the program; tests point it at the build's folder.
void setJetReaderPath(const QString& path);

} // namespace Engine
