#pragma once

#include <libpq-fe.h>

#include <memory>

// Owning handles of libpq's objects: a connection is finished and a result cleared on every
// way out.
namespace Engine::Server {

struct ConnDeleter
{
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct ResultDeleter
{
    void operator()(PGresult* result) const { PQclear(result); }
};
struct MemoryDeleter
{
    void operator()(void* memory) const { PQfreemem(memory); }
};
struct ConninfoDeleter
{
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

using ConnHandle = std::unique_ptr<PGconn, ConnDeleter>;
using Result = std::unique_ptr<PGresult, ResultDeleter>;
template <class T> using Memory = std::unique_ptr<T, MemoryDeleter>;
using ConninfoOptions = std::unique_ptr<PQconninfoOption, ConninfoDeleter>;

} // namespace Engine::Server
