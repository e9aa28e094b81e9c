/*
 * Names the file by the save time's day key.
 */
#include "ThinnedHistory.h"

#include "Dates.h"

QString ThinnedHistory::dayFile(const QDateTime& savedAt) const
{
    return m_folder + QStringLiteral("/history-") + Dates::key(savedAt) + QStringLiteral(".jsonl");
}
