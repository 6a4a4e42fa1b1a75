#include "engine/rows/RowSource.h"

#include "base/Error.h"

#include <QCoreApplication>

namespace Engine {

RowSource::Applied RowSource::apply(const std::vector<Edit>& edits)
{
    Q_UNUSED(edits);
    throw VelError::Error(VelError::Number::Internal,
                          QCoreApplication::translate("RowSource",
                                                      "These rows cannot be changed several at "
                                                      "once."));
}

qint64 RowSource::insertAll(const NextRow& next)
{
    Q_UNUSED(next);
    throw VelError::Error(VelError::Number::Internal,
                          QCoreApplication::translate("RowSource",
                                                      "Rows cannot be added to this table from a "
                                                      "file."));
}

} // namespace Engine
