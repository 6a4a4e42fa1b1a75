#pragma once

#include "base/Error.h"
#include "core/VelError.h"

#include <optional>

namespace VelDbase {

// Runs one step of a procedure that tests for failure after each step itself: the failure, if
// the step failed, else nothing. Whatever the debugger flag says, nothing propagates.
template <class Step> std::optional<VelError::Error> failureOf(Step&& step)
{
    try {
        step();
    } catch (const VelError::Error& e) {
        return e;
    } catch (const std::exception& e) {
        return VelError::Error(VelError::Number::Internal, QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

// Reports a failed step with the procedure's tag; advice, when given, follows on a line of its
// own.
inline void reportFailure(const QString& tag, const VelError::Error& error,
                          const QString& advice = QString())
{
    VelError::ReportError(tag, error.number(),
                          advice.isEmpty() ? error.description()
                                           : error.description() + QStringLiteral("\r\n") + advice);
}

} // namespace VelDbase
