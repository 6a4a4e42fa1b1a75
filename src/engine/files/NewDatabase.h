#pragma once

#include <QString>

namespace Engine {

// Creates the database file path: an empty database holding the example's table "Customers"
// with its nine fields. The file is written under a temporary name beside path, flushed and
// renamed into place; it never replaces a file that is there already (that fails, and the file
// stays as it was).
void createDatabase(const QString& path);

} // namespace Engine
