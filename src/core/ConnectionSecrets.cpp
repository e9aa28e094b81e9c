#include "ConnectionSecrets.h"

#include "DataError.h"
#include "Json.h"
#include "JsonError.h"
#include "KeychainError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

KeychainError KeychainError::itemNotFound()
{
    return KeychainError(QString(), QKeychain::EntryNotFound);
}

namespace ConnectionSecrets {

namespace {

// A job may still be inside its own signal when the awaiting code resumes.
struct DeleteLater
{
    void operator()(QObject* object) const { object->deleteLater(); }
};
template <typename J> using JobPointer = std::unique_ptr<J, DeleteLater>;

template <typename J> JobPointer<J> makeJob(const QString& service, const QString& account)
{
    JobPointer<J> job(new J(fullService(service)));
    job->setAutoDelete(false);
    // Never a plaintext copy in the settings, not even when no keychain answers.
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

QCoro::Task<QKeychain::Error> finished(QKeychain::Job& job)
{
    // Listening before the start, so the end cannot be missed.
    auto ended = qCoro(&job, &QKeychain::Job::finished);
    job.start();
    co_await ended;
    co_return job.error();
}

} // namespace

QString fullService(const QString& service)
{
    return QStringLiteral("be.zq4.Enlumo.") + service;
}

QCoro::Task<std::optional<QByteArray>> loadData(QString service, QString account)
{
    const auto job = makeJob<QKeychain::ReadPasswordJob>(service, account);
    const QKeychain::Error status = co_await finished(*job);
    if (status == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (status != QKeychain::NoError)
        throw KeychainError(QStringLiteral("Schlüsselbund nicht lesbar (%1).").arg(int(status)), int(status));
    co_return job->binaryData();
}

QCoro::Task<> saveData(QByteArray data, QString service, QString account)
{
    const auto job = makeJob<QKeychain::WritePasswordJob>(service, account);
    // As text, so the item holds the JSON itself rather than an encoding of it.
    job->setTextData(QString::fromUtf8(data));
    const QKeychain::Error status = co_await finished(*job);
    if (status != QKeychain::NoError)
        throw KeychainError(QStringLiteral("Schlüsselbund konnte nicht speichern (%1).").arg(int(status)),
                            int(status));
}

QCoro::Task<> saveBinary(QByteArray data, QString service, QString account)
{
    const auto job = makeJob<QKeychain::WritePasswordJob>(service, account);
    job->setBinaryData(data);
    const QKeychain::Error status = co_await finished(*job);
    if (status != QKeychain::NoError)
        throw KeychainError(QStringLiteral("Schlüsselbund konnte nicht speichern (%1).").arg(int(status)),
                            int(status));
}

QCoro::Task<bool> remove(QString service, QString account)
{
    // The Secret Service deletes a missing item without complaint, so ask first.
    if (!(co_await loadData(service, account)))
        co_return false;
    const auto job = makeJob<QKeychain::DeletePasswordJob>(service, account);
    const QKeychain::Error status = co_await finished(*job);
    if (status == QKeychain::EntryNotFound)
        co_return false;
    if (status != QKeychain::NoError)
        throw KeychainError(QStringLiteral("Schlüsselbund konnte nicht löschen (%1).").arg(int(status)),
                            int(status));
    co_return true;
}

QByteArray encode(const QJsonValue& value)
{
    // The JSON writer only writes lists and objects: write the value as the
    // only element of a list and take the brackets off again.
    const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return list.mid(1, list.size() - 2);
}

QJsonValue decode(const QByteArray& bytes)
{
    // Read the other way round: the bytes as the only element of a list.
    const QJsonArray list = Json::parse('[' + bytes + ']').array();
    if (list.size() != 1)
        throw JsonError(QStringLiteral("Die Daten sind kein gültiges JSON (kein einzelner Wert)."));
    return list.first();
}

void wrongShape()
{
    throw DataError::schema(
        QStringLiteral("Die Zugangsdaten im Schlüsselbund haben ein unerwartetes Format."));
}

} // namespace ConnectionSecrets
