#pragma once

#include "engine/sqlite/Progress.h"

#include <exception>
#include <functional>

struct sqlite3;

namespace Engine {

// Progress reported from inside the engine's progress handler, through which nothing may be
// thrown: when the report throws (the owner cancelled the work), the running statement is
// interrupted and the exception is thrown again once the statement has ended.
class HandlerProgress
{
public:
    // Installs itself as db's progress handler, called every steps virtual machine steps.
    HandlerProgress(sqlite3* db, int steps, const Progress& progress);
    ~HandlerProgress();
    HandlerProgress(const HandlerProgress&) = delete;
    HandlerProgress& operator=(const HandlerProgress&) = delete;

    // What the next report says; the handler passes it on.
    void setFraction(double fraction) { m_fraction = fraction; }
    // The fraction to report is asked for on each call instead, when given.
    void setSource(std::function<double()> source) { m_source = std::move(source); }

    // After the statement: what a report threw, if one did.
    std::exception_ptr thrown() const { return m_thrown; }
    // After the statement: throws what a report threw, if one did.
    void rethrow() const;

private:
    static int call(void* self);

    sqlite3* m_db;
    const Progress& m_progress;
    std::function<double()> m_source;
    double m_fraction = 0.0;
    std::exception_ptr m_thrown;
};

} // namespace Engine
