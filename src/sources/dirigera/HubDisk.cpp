#include "HubDisk.h"

#include "core/ConnectionSecrets.h"
#include "core/KeychainError.h"
#include "platform/AtomicFile.h"

#include <QByteArrayView>
#include <QDir>
#include <exception>

HubDisk::HubDisk(const QString& root)
    : m_folder(QDir(root).filePath(QStringLiteral("Dirigera"))),
      m_now([] { return QDateTime::currentDateTimeUtc(); }), m_history(m_folder)
{
}

QCoro::Task<std::optional<QString>> HubDisk::token(QString host)
{
    std::optional<QByteArray> stored;
    try {
        stored = co_await ConnectionSecrets::loadData(keychainService, std::move(host));
    } catch (const KeychainError& error) {
        throw MeterError::invalid(
            QStringLiteral("DIRIGERA-Schlüsselbund nicht lesbar (%1).").arg(error.code()));
    }
    if (!stored)
        co_return std::nullopt;
    // The token as raw UTF-8, no JSON around it.
    if (!QByteArrayView(*stored).isValidUtf8())
        throw MeterError::invalid(QStringLiteral("DIRIGERA-Schlüsselbund nicht lesbar (0)."));
    co_return QString::fromUtf8(*stored);
}

QCoro::Task<> HubDisk::saveToken(QString token, QString host)
{
    try {
        co_await ConnectionSecrets::saveData(token.toUtf8(), keychainService, std::move(host));
    } catch (const KeychainError& error) {
        throw MeterError::invalid(
            QStringLiteral("DIRIGERA-Zugang nicht gespeichert (%1).").arg(error.code()));
    }
}

QCoro::Task<QList<DirigeraMeter>> HubDisk::decode(QByteArray answer, QDateTime now)
{
    auto job = [answer = std::move(answer), now] { return DirigeraMeter::decode(answer, now); };
    co_return co_await m_executor.run(std::move(job));
}

QCoro::Task<> HubDisk::archive(QList<DirigeraMeter> meters)
{
    // Named before the co_await, like every job handed to an executor.
    auto job = [this, meters = std::move(meters)] { write(meters); };
    co_await m_executor.run(std::move(job));
}

void HubDisk::write(const QList<DirigeraMeter>& meters)
{
    if (!QDir().mkpath(m_folder))
        throw FileError(QStringLiteral("Der Ordner „%1“ konnte nicht angelegt werden.").arg(m_folder));
    QList<DirigeraMeter> reachable;
    for (const DirigeraMeter& meter : meters) {
        if (meter.reachable)
            reachable.append(meter);
    }
    // The history first: a kill before the file leaves the batch stored, and
    // the repeated archive adds it no second time. The day of archiving, not
    // of the read: a list read just before midnight and written after it
    // belongs to the new day.
    std::exception_ptr refused;
    try {
        m_history.record(
            reachable, m_now(), [](const DirigeraMeter& meter) { return meter.id; },
            [](const DirigeraMeter& meter) { return meter.received; });
    } catch (...) {
        refused = std::current_exception();
    }
    AtomicFile::write(m_folder + QStringLiteral("/devices.json"), DirigeraMeter::encodeList(meters));
    if (refused)
        std::rethrow_exception(refused);
}
