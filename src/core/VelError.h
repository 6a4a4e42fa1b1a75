#pragma once

#include "base/Error.h"

#include <QString>

#include <exception>
#include <utility>

namespace VelError {

// True when a debugger watches the program: failures are then left to the debugger.
extern bool gbInIDE;

bool bInIDE();

// Shows the report in a warning box titled with the application title, then appends it with
// the time stamp to the error log. Never lets a failure of its own escape.
void ReportError(const QString& tag, qint32 number, const QString& description);

// Appends one line to the error log; does nothing when there is no log.
void WriteErrorLog(const QString& text);

// Runs body under the error trap: a failure is reported with the tag and the procedure then
// returns normally with whatever result it held. Under a debugger the failure propagates.
// Answers false when a failure was reported, so a handler can do its one thing of its own.
template <class Body> bool trap(const QString& tag, Body&& body)
{
    if (gbInIDE) {
        std::forward<Body>(body)();
        return true;
    }
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const Error& e) {
        ReportError(tag, e.number(), e.description());
    } catch (const std::exception& e) {
        ReportError(tag, Number::Internal, QString::fromUtf8(e.what()));
    }
    return false;
}

} // namespace VelError
