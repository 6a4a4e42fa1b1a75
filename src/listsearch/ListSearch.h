#pragma once

class QMdiArea;

namespace ListSearch {

// The Edit command: shows the one list-search window in the frame's inner area, loading it the
// first time and bringing it forward afterwards. The window of a server table appears once its
// rows are open (on a job; the program stays live meanwhile).
void showListSearchWindow(QMdiArea& area);

// The window's rows are being opened on a job: it is not shown yet.
bool listSearchWindowOpening();

} // namespace ListSearch
