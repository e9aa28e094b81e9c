#pragma once

#include "CollectorPage.h"

class HistoryDatabase;

namespace CollectorPageImport {

// Checks the page, then stores each record as a one-record line in the
// collector day of its receive time, and an embedded Shelly sample in the
// Shelly day of the sample's own time, and moves the server's cursor to the
// page's `next`: all or nothing. A page requested after a cursor that another
// import has moved since fails with "Synchronisierung wurde zwischenzeitlich
// fortgesetzt."; records already stored for their day are dropped, so a page
// repeated after a lost answer adds nothing twice.
void importPage(HistoryDatabase& database, const CollectorPage& page, qint64 after,
                const QString& expectedServer);

} // namespace CollectorPageImport
