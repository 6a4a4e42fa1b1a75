#pragma once

class QMdiArea;

namespace ListSearch {

// The Edit command: shows the one list-search window in the frame's inner area, loading it the
// first time and bringing it forward afterwards.
void showListSearchWindow(QMdiArea& area);

} // namespace ListSearch
