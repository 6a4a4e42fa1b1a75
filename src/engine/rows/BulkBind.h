#pragma once

#include "engine/rows/RowSource.h"

struct sqlite3_stmt;

namespace Engine {

// Binds one value of a bulk insert to parameter index, text where it lies (it must stay until
// the statement steps). Answers the engine's result.
int bindBulk(sqlite3_stmt* statement, int index, const RowSource::BulkValue& value) noexcept;

} // namespace Engine
