/*
 * Joins the local HTTP server, its keychain token, the widget's files and a search for Thread
 * border routers in one QObject that announces its state through changed(). The setters only alter
 * memory; apply() checks the values, stores them and starts or stops the server. load() has to
 * fetch the token first, because apply() refuses to start the server while it is empty. publish()
 * builds one snapshot and hands the same bytes to the server and to the widget's file. Member
 * coroutines test a QPointer after each wait, since the object may be destroyed meanwhile.
 */
#include "PowerServices.h"

#include "core/ConnectionSecrets.h"
#include "core/Dates.h"
#include "core/KeychainError.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QRandomGenerator>

namespace {

// Fills the buffer as eight 32-bit words, so its length must stay a multiple of four. Base64 turns
// the 32 bytes into 44 ASCII characters, which pass through UTF-8 unchanged.
QString newToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // The system generator is the operating system's cryptographic source.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toBase64());
}

QString keychainStatus(const KeychainError& error)
{
    return QStringLiteral("Schlüsselbundstatus %1").arg(error.code());
}

// The token, read from the keychain or made and stored there on first use.
QCoro::Task<QString> apiToken()
{
    std::optional<QByteArray> stored;
    try {
        stored =
            co_await ConnectionSecrets::loadData(PowerServices::tokenService, PowerServices::tokenAccount);
    } catch (const KeychainError& error) {
        throw MeterError::invalid(keychainStatus(error));
    }
    if (stored) {
        const QString text = QString::fromUtf8(*stored);
        // Invalid UTF-8 decodes to replacement characters and no longer encodes to the same bytes,
        // so a damaged item is reported instead of being used as a different token.
        if (text.toUtf8() != *stored)
            throw MeterError::invalid(QStringLiteral("Schlüsselbundstatus 0"));
        co_return text;
    }
    const QString token = newToken();
    try {
        // The token is returned only once it is stored; otherwise clients would be given one that
        // is gone at the next start.
        co_await ConnectionSecrets::saveData(token.toUtf8(), PowerServices::tokenService,
                                             PowerServices::tokenAccount);
    } catch (const KeychainError&) {
        throw MeterError::invalid(QStringLiteral("API-Schlüssel konnte nicht gespeichert werden"));
    }
    co_return token;
}

} // namespace

PowerServices::PowerServices(QObject* parent)
    : PowerServices(std::make_unique<PowerHTTPServer>(), Paths::groupContainer(), parent)
{
}

PowerServices::PowerServices(std::unique_ptr<PowerHTTPServer> server, QString container, QObject* parent)
    : QObject(parent), m_server(std::move(server)), m_container(std::move(container))
{
    const auto settings = Settings::open();
    m_enabled = settings->value(QStringLiteral("http.enabled"), false).toBool();
    m_lan = settings->value(QStringLiteral("http.lan"), false).toBool();
    const qint64 port = settings->value(QStringLiteral("http.port"), 0).toLongLong();
    // A missing, non-numeric or zero entry reads as 0 and becomes 8765; any other number is kept
    // as it is and judged only by apply().
    m_port = port == 0 ? 8765 : port;
}

PowerServices::~PowerServices() = default;

// Setting the present value emits nothing, so a control that writes back what it was just shown
// causes no loop. The other setters follow the same rule.
void PowerServices::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit changed();
}

void PowerServices::setLan(bool lan)
{
    if (m_lan == lan)
        return;
    m_lan = lan;
    emit changed();
}

void PowerServices::setPort(qint64 port)
{
    if (m_port == port)
        return;
    m_port = port;
    emit changed();
}

void PowerServices::setStatus(const QString& status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit changed();
}

void PowerServices::setWidgetStatus(const QString& status)
{
    if (m_widgetStatus == status)
        return;
    m_widgetStatus = status;
    emit changed();
}

QCoro::Task<void> PowerServices::load()
{
    QPointer<PowerServices> self(this);
    try {
        QString token = co_await apiToken();
        if (!self)
            co_return;
        m_token = std::move(token);
        emit changed();
        if (m_enabled)
            apply();
    } catch (const AppError& error) {
        if (self)
            setStatus(QStringLiteral("API-Schlüssel nicht verfügbar: ") + error.message());
    }
}

void PowerServices::apply()
{
    const auto settings = Settings::open();
    if (m_enabled) {
        // The range is tested on the 64-bit value, before the cast to quint16 could wrap 70000 to
        // 4464. A refusal returns before anything is stored or started, so a listener already
        // running goes on with its earlier port and token.
        if (m_port < 1024 || m_port > 65535 || m_token.isEmpty()) {
            setStatus(QStringLiteral("Port muss 1024–65535 sein; API-Schlüssel erforderlich."));
            return;
        }
        settings->setValue(QStringLiteral("http.enabled"), true);
        settings->setValue(QStringLiteral("http.lan"), m_lan);
        settings->setValue(QStringLiteral("http.port"), m_port);
        // Status texts arrive on the server's thread.
        QPointer<PowerServices> self(this);
        // On the server's thread the callback only passes the pointer on; whether the object still
        // exists is tested on the application's thread. Posting through the application object
        // avoids naming a destroyed receiver.
        m_server->start(quint16(m_port), m_lan, m_token, nullptr, [self](const QString& text) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, text] {
                    if (self)
                        self->setStatus(text);
                },
                Qt::QueuedConnection);
        });
        return;
    }
    m_server->stop();
    settings->setValue(QStringLiteral("http.enabled"), false);
    settings->setValue(QStringLiteral("http.lan"), m_lan);
    setStatus(QStringLiteral("HTTP ausgeschaltet"));
}

QCoro::Task<void> PowerServices::rotateToken()
{
    if (m_rotatingToken)
        co_return;
    m_rotatingToken = true;
    emit changed();
    QPointer<PowerServices> self(this);
    try {
        // An update never creates a missing item.
        const std::optional<QByteArray> existing =
            co_await ConnectionSecrets::loadData(tokenService, tokenAccount);
        // Lands in the handler below, so a missing item is reported with its status code like
        // other keychain failures, and no token is made.
        if (!existing)
            throw KeychainError::itemNotFound();
        const QString token = newToken();
        co_await ConnectionSecrets::saveData(token.toUtf8(), tokenService, tokenAccount);
        if (!self)
            co_return;
        // Taken over only once stored, so a failed save leaves the old token in force. A running
        // listener keeps the token it was started with, hence the restart through apply().
        m_token = token;
        apply();
    } catch (const KeychainError& error) {
        if (self)
            setStatus(QStringLiteral("Token konnte nicht erneuert werden: ") + keychainStatus(error));
    }
    if (!self)
        co_return;
    m_rotatingToken = false;
    emit changed();
}

void PowerServices::scanThread()
{
    // Replacing the browser destroys the previous one with its connections, so results of an
    // earlier scan cannot reach the new list.
    m_browser = std::make_unique<MdnsBrowser>(QStringLiteral("_meshcop._udp"));
    m_routers.clear();
    m_threadStatus = QStringLiteral("Suche Thread Border Router …");
    emit changed();
    connect(m_browser.get(), &MdnsBrowser::servicesChanged, this,
            [this](const QList<MdnsBrowser::Service>& found) {
                QStringList names;
                for (const MdnsBrowser::Service& service : found)
                    names.append(service.name);
                // Not de-duplicated: one router on two interfaces counts twice.
                std::stable_sort(names.begin(), names.end());
                m_routers = names;
                m_threadStatus =
                    names.isEmpty()
                        ? QStringLiteral("Noch kein Thread-Router gefunden")
                        : QStringLiteral(
                              "%1 Thread-Router annonciert (Erreichbarkeit von Geräten separat prüfen)")
                              .arg(names.size());
                emit changed();
            });
    connect(m_browser.get(), &MdnsBrowser::failed, this, [this](const QString& message) {
        m_threadStatus = message;
        emit changed();
    });
    m_browser->start();
}

QString PowerServices::reloadMarker() const
{
    return m_container + QLatin1Char('/') + PowerSnapshot::reloadMarkerName;
}

QCoro::Task<void> PowerServices::publish(SnapshotInputs inputs)
{
    return publish(std::move(inputs), QDateTime::currentDateTimeUtc());
}

QCoro::Task<void> PowerServices::publish(SnapshotInputs inputs, QDateTime now)
{
    m_snapshot = SnapshotBuilder::build(inputs, now);
    emit snapshotChanged();

    QByteArray bytes;
    try {
        bytes = m_snapshot->toJson();
    } catch (const AppError& error) {
        setWidgetStatus(QStringLiteral("Widget-Speicherung: ") + error.message());
        co_return;
    }
    // Handed over before any file is touched, so a failing folder or write still leaves the HTTP
    // answer current.
    m_server->publish(bytes);

    if (!QDir().mkpath(m_container)) {
        setWidgetStatus(QStringLiteral("Gemeinsamer Widget-Container nicht verfügbar"));
        co_return;
    }
    QPointer<PowerServices> self(this);
    const QString file = m_container + QLatin1Char('/') + PowerSnapshot::fileName;
    const QString marker = reloadMarker();
    // Asks for a reload at most once per 300 seconds: after one at 10:00:00, a snapshot at
    // 10:04:59 updates only the data file, one at 10:05:00 the marker too.
    const bool reload = !m_widgetLast || m_widgetLast->secsTo(now) >= 300;
    // The marker comes second, so whoever reacts to it finds the new data, and a failed data write
    // leaves it untouched.
    auto write = [file, bytes, marker, reload, now] {
        AtomicFile::write(file, bytes);
        if (reload)
            AtomicFile::write(marker, Dates::internetDateTime(now).toUtf8());
    };
    try {
        co_await m_files.run(write);
    } catch (const AppError& error) {
        if (self)
            setWidgetStatus(QStringLiteral("Widget-Speicherung: ") + error.message());
        co_return;
    }
    if (!self)
        co_return;
    // Set only after a successful write, so a failed one leaves the reload due at the next
    // publish.
    if (reload)
        m_widgetLast = now;
    setWidgetStatus(QStringLiteral("Widget-Daten gespeichert: ") +
                    Dates::locale().toString(Dates::inZone(now).time(), QLocale::ShortFormat));
}
