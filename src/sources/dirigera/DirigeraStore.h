#pragma once

#include "DirigeraMeter.h"
#include "HubDisk.h"
#include "HubPairing.h"
#include "core/StoreStatus.h"
#include "platform/Paths.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The DIRIGERA hub for the whole application: the address as typed, the
// certificate check and trust, pairing, and the meters of the last read with
// the page's status line. The pin of a host and the background switch live in
// the settings ("hub.pin." + host, "hub.automatic"), the token in the
// keychain. Lives on the GUI thread and as long as the application; no
// operation throws, outcomes show in the fields. Probe, pairing and reads
// never overlap (`busy`). Nothing is read from disk at start.
class DirigeraStore : public QObject
{
    Q_OBJECT

public:
    static inline const QString hostKey = QStringLiteral("hub.host");
    static inline const QString pinKeyPrefix = QStringLiteral("hub.pin.");
    static inline const QString automaticKey = QStringLiteral("hub.automatic");
    static inline const QString initialMessage = QStringLiteral(
        "Noch nicht verbunden. Nur Steckdosen und elektrische Messsensoren werden eingelesen.");

    // Random bytes of the given count, or none when the source failed.
    using RandomSource = std::function<std::optional<QByteArray>(qsizetype)>;

    // root is the data folder of the devices file and the day history. The
    // store must outlive the operations it runs.
    explicit DirigeraStore(const QString& root = Paths::dataDirectory(), QObject* parent = nullptr);
    ~DirigeraStore() override;

    const QString& host() const { return m_host; }
    // Edited in place by the page; stores nothing. A digest seen for one
    // address never stands for another, so a new address drops it.
    void setHost(const QString& host);
    // The digest of the last probe of this address, "" when none.
    const QString& fingerprint() const { return m_fingerprint; }
    const QString& message() const { return m_status.message(); }
    bool busy() const { return m_status.busy(); }
    const QList<DirigeraMeter>& devices() const { return m_devices; }
    bool pairing() const { return m_pairing; }
    const std::optional<QDateTime>& lastSuccess() const { return m_lastSuccess; }
    // A pin is stored for the address now typed; read from the settings at every call.
    bool trusted() const { return !pin().isEmpty(); }

    // The pin stored for a host exactly as typed, "" when none.
    static QString pinFor(const QString& host);
    // "hub.automatic": the background loop reads the hub while it is on (default off).
    static bool automatic();

    HubDisk& disk() { return m_disk; }
    // Tests only: a source that fails, or fixed bytes.
    void setRandomSource(RandomSource source) { m_random = std::move(source); }

    // Takes the digest of the hub's certificate without sending a request.
    QCoro::Task<> probe();
    // Pins the probed digest for the address, when there is one.
    void trust();
    // Asks the hub for a pairing code; the user then presses its action button.
    QCoro::Task<> beginPairing();
    // Exchanges the code for a token, keeps it in the keychain and switches
    // background reading on.
    QCoro::Task<> finishPairing();
    // Reads the device list with the stored token and archives it. Does
    // nothing while busy or without a pin.
    QCoro::Task<> refresh();

signals:
    void hostChanged();
    void fingerprintChanged();
    void messageChanged();
    void busyChanged();
    void devicesChanged();
    void pairingChanged();
    void lastSuccessChanged();
    // The pin of the current address may have changed (another address, or trust()).
    void trustedChanged();

private:
    QString pin() const { return pinFor(m_host); }

    void setFingerprint(const QString& fingerprint);
    void setMessage(const QString& message) { m_status.setMessage(message); }
    void setDevices(const QList<DirigeraMeter>& devices);
    void setPairing(bool pairing);
    void setLastSuccess(const QDateTime& moment);

    QString m_host;
    QString m_fingerprint;
    StoreStatus m_status{initialMessage};
    QList<DirigeraMeter> m_devices;
    bool m_pairing = false;
    std::optional<QDateTime> m_lastSuccess;
    // The running pairing, in memory only.
    QString m_verifier;
    QString m_code;
    QString m_pairHost;
    QString m_pairPin;
    RandomSource m_random;
    HubDisk m_disk;
};
