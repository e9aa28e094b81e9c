/*
 * Leads from a typed hub address to loaded meters: probe() fetches the certificate's fingerprint,
 * trust() pins it to the address, beginPairing() and finishPairing() exchange a code for a token,
 * and refresh() reads, archives and publishes the devices. The network operations give up at once
 * while another one is busy. Each copies the host it works with before waiting, because the
 * address may be changed meanwhile, and uses a QPointer to notice that the store is gone.
 */
#include "DirigeraStore.h"

#include "HubClient.h"
#include "core/Household.h"
#include "platform/AppError.h"
#include "platform/NetworkAddress.h"
#include "platform/ObservedSettings.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QVector>

namespace {

std::optional<QByteArray> systemRandom(qsizetype count)
{
    // Rounds up to whole 32-bit words: 33 bytes need 9 words, of which the first 33 bytes are
    // copied.
    QVector<quint32> words((count + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.constData()), count);
}

QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

} // namespace

DirigeraStore::DirigeraStore(const QString& root, QObject* parent)
    : QObject(parent), m_random(systemRandom), m_disk(root)
{
    m_status.forward(this, nullptr, &DirigeraStore::busyChanged, &DirigeraStore::messageChanged, nullptr);
    const ObservedSettings& settings = ObservedSettings::shared();
    // A stored address wins even if it is empty; the household's default applies only while none
    // has been stored.
    m_host = settings.contains(hostKey) ? settings.value(hostKey).toString() : Household::dirigeraHubAddress;
    // A pin written anywhere counts at once for the address typed.
    connect(&ObservedSettings::shared(), &ObservedSettings::changed, this, [this](const QString& key) {
        if (key == pinKeyPrefix + m_host)
            emit trustedChanged();
    });
}

DirigeraStore::~DirigeraStore() = default;

QString DirigeraStore::pinFor(const QString& host)
{
    return ObservedSettings::shared().value(pinKeyPrefix + host).toString();
}

bool DirigeraStore::automatic()
{
    return ObservedSettings::shared().flag(automaticKey, false);
}

// The fingerprint belonged to the previous address and must not be pinned to the new one, so it is
// cleared. Trust is looked up per address and may change with it. The new address isn't saved
// until trust().
void DirigeraStore::setHost(const QString& host)
{
    if (m_host == host)
        return;
    m_host = host;
    emit hostChanged();
    setFingerprint(QString());
    emit trustedChanged();
}

QCoro::Task<> DirigeraStore::probe()
{
    if (m_status.busy())
        co_return;
    StoreStatus::BusyScope busy(m_status);
    setFingerprint(QString());
    setPairing(false);
    const QString probed = m_host;
    if (!NetworkAddress::isLocalIPv4(probed)) {
        setMessage(QStringLiteral("Lokale IPv4-Adresse erforderlich."));
        co_return;
    }
    QPointer<DirigeraStore> self(this);
    const QString digest = co_await HubClient::probe(probed);
    if (!self)
        co_return;
    // The address may have been edited during the wait. A fingerprint from the old one must not
    // appear beside the new one, where trust() would pin it.
    if (m_host == probed)
        setFingerprint(digest);
    setMessage(
        digest.isEmpty()
            ? QStringLiteral(
                  "Kein Zertifikat empfangen. Hub-Adresse, Netzwerkfreigabe und Erreichbarkeit prüfen.")
            : QStringLiteral("Zertifikat empfangen. Diesen Fingerabdruck nur bestätigen, wenn die "
                             "Adresse zu deinem Hub gehört."));
}

void DirigeraStore::trust()
{
    // Refuses the empty fingerprint that remains after an address change or a failed probe.
    if (m_fingerprint.size() != 64)
        return;
    ObservedSettings& settings = ObservedSettings::shared();
    // The settings tell of a new pin (trustedChanged); the same pin again changes nothing.
    settings.setValue(pinKeyPrefix + m_host, m_fingerprint);
    settings.setValue(hostKey, m_host);
    setMessage(QStringLiteral("Hub-Zertifikat fest hinterlegt. Änderungen werden blockiert."));
}

QCoro::Task<> DirigeraStore::beginPairing()
{
    if (m_status.busy())
        co_return;
    StoreStatus::BusyScope busy(m_status);
    // Ends an earlier pairing first. The verifier is replaced below, so an old code could no
    // longer be completed with it.
    setPairing(false);
    const std::optional<QByteArray> random = m_random(HubPairing::verifierBytes);
    if (!random || random->size() != HubPairing::verifierBytes) {
        setMessage(QStringLiteral("Zufallsquelle nicht verfügbar."));
        co_return;
    }
    // The request carries only the challenge derived from the verifier. The verifier itself is
    // kept for finishPairing(), which sends it along with the code.
    m_verifier = HubPairing::verifier(*random);
    const QString challenge = HubPairing::challenge(m_verifier);
    const QString host = m_host;
    const QString pin = this->pin();

    QPointer<DirigeraStore> self(this);
    // Result and error are collected in locals, so one check of self after the try block covers
    // success and failure alike.
    std::optional<QString> code;
    QString failure;
    try {
        const QByteArray answer =
            co_await HubClient::request(host, pin, HubPairing::authorizePath(challenge));
        code = HubPairing::code(answer);
        if (!code)
            failure = QStringLiteral("Hub hat keinen Kopplungscode geliefert.");
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (!code) {
        setMessage(failure);
        co_return;
    }
    m_code = *code;
    m_pairHost = host;
    m_pairPin = pin;
    setPairing(true);
    setMessage(
        QStringLiteral("Jetzt die Aktionstaste am DIRIGERA drücken, anschließend Kopplung abschließen."));
}

QCoro::Task<> DirigeraStore::finishPairing()
{
    if (m_status.busy() || !m_pairing)
        co_return;
    // A code belongs to the hub and certificate it came from.
    const QString host = m_host;
    const QString pin = this->pin();
    if (host != m_pairHost || pin != m_pairPin)
        co_return;
    StoreStatus::BusyScope busy(m_status);

    QPointer<DirigeraStore> self(this);
    try {
        const QByteArray answer = co_await HubClient::request(host, pin, QStringLiteral("oauth/token"),
                                                              HubPairing::tokenForm(m_code, m_verifier));
        const std::optional<QString> token = HubPairing::accessToken(answer);
        if (!self)
            co_return;
        if (!token) {
            setMessage(QStringLiteral("Kein Zugangstoken erhalten."));
            co_return;
        }
        // Saved before the pairing state is cleared. If saving throws, code and verifier are still
        // there and the step can be called again.
        co_await m_disk.saveToken(*token, host);
    } catch (const std::exception& error) {
        if (self)
            setMessage(errorText(error));
        co_return;
    }
    if (!self)
        co_return;
    setPairing(false);
    m_verifier.clear();
    m_code.clear();
    // Set only after the token has been stored, so a failed pairing doesn't turn the flag on.
    ObservedSettings::shared().setValue(automaticKey, true);
    setMessage(QStringLiteral("Gekoppelt. Messgeräte können jetzt geladen werden."));
}

QCoro::Task<> DirigeraStore::refresh()
{
    if (m_status.busy())
        co_return;
    const QString host = m_host;
    const QString pin = this->pin();
    // Without a pin it returns silently, before the store is marked busy.
    if (pin.isEmpty())
        co_return;
    StoreStatus::BusyScope busy(m_status);

    QPointer<DirigeraStore> self(this);
    try {
        const std::optional<QString> token = co_await m_disk.token(host);
        if (!self)
            co_return;
        if (!token) {
            setMessage(QStringLiteral("DIRIGERA zuerst koppeln."));
            co_return;
        }
        const QByteArray answer =
            co_await HubClient::request(host, pin, QStringLiteral("devices"), std::nullopt, *token);
        if (!self)
            co_return;
        // The time is taken after the answer has arrived and becomes the reception time of all its
        // meters.
        const QList<DirigeraMeter> meters = co_await m_disk.decode(answer, now());
        if (!self)
            co_return;
        co_await m_disk.archive(meters);
        if (!self)
            co_return;
        // Comes after archiving. If any earlier step throws, the previous devices and the last
        // success remain and only the message changes. An empty list still counts as a success.
        setDevices(meters);
        setLastSuccess(now());
        setMessage(meters.isEmpty()
                       ? QStringLiteral("Hub erreichbar; noch keine unterstützten Messgeräte vorhanden.")
                       : QString::number(meters.size()) + QStringLiteral(" elektrische Messgeräte geladen."));
    } catch (const std::exception& error) {
        if (self)
            setMessage(errorText(error));
    }
}

void DirigeraStore::setFingerprint(const QString& fingerprint)
{
    if (m_fingerprint == fingerprint)
        return;
    m_fingerprint = fingerprint;
    emit fingerprintChanged();
}

// Signals even for an equal list, unlike the setters for fingerprint and pairing, which stay
// silent when nothing changes.
void DirigeraStore::setDevices(const QList<DirigeraMeter>& devices)
{
    m_devices = devices;
    emit devicesChanged();
}

void DirigeraStore::setPairing(bool pairing)
{
    if (m_pairing == pairing)
        return;
    m_pairing = pairing;
    emit pairingChanged();
}

void DirigeraStore::setLastSuccess(const QDateTime& moment)
{
    m_lastSuccess = moment;
    emit lastSuccessChanged();
}
