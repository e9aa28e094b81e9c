#pragma once

#include "DirigeraMeter.h"
#include "core/ThinnedHistory.h"
#include "platform/Paths.h"
#include "platform/SerialExecutor.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The hub's token in the keychain and its meters on disk: the devices file
// "Dirigera/devices.json" with every meter of the last read, and the day
// history "Dirigera/history-<day>.jsonl" in the history database with the
// reachable meters, at most one line per meter and minute. The file work
// runs one job at a time on the disk's own thread; failures reach the caller.
class HubDisk
{
public:
    // The keychain item: service "be.zq4.Enlumo.Dirigera.v1", account the host.
    static inline const QString keychainService = QStringLiteral("Dirigera.v1");

    // root is the data folder; nothing is touched yet.
    explicit HubDisk(const QString& root = Paths::dataDirectory());

    // The token stored for the host exactly as given, or none. Throws
    // MeterError "DIRIGERA-Schlüsselbund nicht lesbar (<status>)." (status 0
    // for stored data that is not UTF-8).
    QCoro::Task<std::optional<QString>> token(QString host);
    // Throws MeterError "DIRIGERA-Zugang nicht gespeichert (<status>)."; an
    // existing token then stays.
    QCoro::Task<> saveToken(QString token, QString host);

    // DirigeraMeter::decode() of the hub's answer, away from the GUI thread.
    QCoro::Task<QList<DirigeraMeter>> decode(QByteArray answer, QDateTime now);
    // Appends the reachable meters that are a minute newer than the last
    // appended one of their id (ThinnedHistory) to the day of this moment in
    // Brussels, then writes the devices file, so the history never lacks a
    // meter the file shows. A failed append is thrown and leaves the meters
    // due at the next call; the devices file is the new one all the same.
    QCoro::Task<> archive(QList<DirigeraMeter> meters);

    // The moment of archiving (tests). Set before the first archive.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    const QString& folder() const { return m_folder; }

private:
    void write(const QList<DirigeraMeter>& meters);

    QString m_folder;
    std::function<QDateTime()> m_now;
    // The day files; touched only on the executor.
    ThinnedHistory m_history;
    // Last, so its jobs have ended before the members they use go.
    SerialExecutor m_executor;
};
