#include "listsearch/ListSearch.h"

#include <QMdiArea>

namespace ListSearch {

void showListSearchWindow(QMdiArea& area)
{
    Q_UNUSED(area);
}

} // namespace ListSearch
