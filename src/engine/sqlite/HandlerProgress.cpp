/*
 * Carries a progress callback into SQLite's progress handler and brings its exception back out:
 * call stores what was thrown, and rethrow throws it once the statement has returned.
 */
#include "engine/sqlite/HandlerProgress.h"

#include <sqlite3.h>

namespace Engine {

HandlerProgress::HandlerProgress(sqlite3* db, int steps, const Progress& progress)
    : m_db(db), m_progress(progress)
{
    // SQLite keeps this object's address until the destructor removes it, so the object must
    // outlive the statement, and progress must outlive the object.
    if (m_progress) {
        sqlite3_progress_handler(m_db, steps, &HandlerProgress::call, this);
    }
}

HandlerProgress::~HandlerProgress()
{
    if (m_progress) {
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    }
}

int HandlerProgress::call(void* self)
{
    auto* watch = static_cast<HandlerProgress*>(self);
    // Once a report has thrown, further calls keep interrupting and report nothing more.
    if (watch->m_thrown) {
        return 1;
    }
    try {
        watch->m_progress(watch->m_source ? watch->m_source() : watch->m_fraction);
    } catch (...) {
        watch->m_thrown = std::current_exception();
        return 1; // interrupts the statement
    }
    return 0;
}

void HandlerProgress::rethrow() const
{
    if (m_thrown) {
        std::rethrow_exception(m_thrown);
    }
}

} // namespace Engine
