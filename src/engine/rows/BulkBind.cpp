/*
 * Hands a bulk value to the engine's bind call for its kind, without copying text.
 */
#include "engine/rows/BulkBind.h"

#include <sqlite3.h>

namespace Engine {

int bindBulk(sqlite3_stmt* statement, int index, const RowSource::BulkValue& value) noexcept
{
    using Kind = RowSource::BulkValue::Kind;
    switch (value.kind) {
    case Kind::Integer:
        return sqlite3_bind_int64(statement, index, value.integer);
    case Kind::Real:
        return sqlite3_bind_double(statement, index, value.real);
    case Kind::Text:
        // A null pointer would bind no value, not an empty text.
        return sqlite3_bind_text64(
            statement, index, value.text.data() != nullptr ? value.text.data() : "",
            static_cast<sqlite3_uint64>(value.text.size()), SQLITE_STATIC, SQLITE_UTF8);
    // This goes on to the NULL bind below rather than binding nothing: a reset statement keeps its
    // bindings, so the parameter would still hold an earlier row's value.
    case Kind::Null:
        break;
    }
    return sqlite3_bind_null(statement, index);
}

} // namespace Engine
