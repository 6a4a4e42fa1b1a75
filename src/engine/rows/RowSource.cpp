#include "engine/rows/RowSource.h"

#include "base/Error.h"

#include <QCoreApplication>

RowSource::Applied RowSource::apply(const std::vector<Edit>& edits)
{
    Q_UNUSED(edits);
    throw VelError::Error(VelError::Number::Internal,
                          QCoreApplication::translate("RowSource",
                                                      "These rows cannot be changed several at "
                                                      "once."));
}
