/*
 * Runs a time-limited mDNS search over two service types and turns the raw announcements into a
 * duplicate-free list of local IPv4 hosts. start() clears the old result and opens one browser per
 * type; their signals feed found(), which filters by type, name, age and address before add()
 * inserts into the sorted list. The timer leads to finish(), which picks the closing message.
 * Browsers, first-seen clocks and the failure count belong to one search and are dropped together
 * in stop(). Signals report changes of devices, message and search state.
 */
#include "ShellyDiscovery.h"

#include "platform/NetworkAddress.h"

#include <QHostAddress>
#include <algorithm>

namespace {

const QString shellyType = QStringLiteral("_shelly._tcp");
const QString httpType = QStringLiteral("_http._tcp");

const QString searchingText = QStringLiteral("Suche Shelly-Geräte im Heimnetz …");
const QString notFoundText =
    QStringLiteral("Kein Shelly gefunden. Bei getrennten Netzen die IP-Adresse direkt eingeben.");
const QString foundText = QStringLiteral(" Shelly-Adresse(n) gefunden. Gerät auswählen und verbinden.");
const QString failedText =
    QStringLiteral("Netzwerksuche fehlgeschlagen. Lokale Netzwerkfreigabe prüfen oder IP direkt eingeben.");

// Identifies an announcement without its address, so the same service keeps one clock while its
// address is still being resolved. The interface index makes the same name on two network adapters
// two entries.
QString seenKey(const MdnsBrowser::Service& service)
{
    return service.type + QLatin1Char('\n') + service.name + QLatin1Char('\n') + service.domain +
           QLatin1Char('\n') + QString::number(service.interfaceIndex);
}

} // namespace

ShellyDiscovery::ShellyDiscovery(QObject* parent, std::chrono::milliseconds searchLength)
    : QObject(parent), m_searchLength(searchLength)
{
    m_timeout.setSingleShot(true);
    m_timeout.setTimerType(Qt::PreciseTimer);
    connect(&m_timeout, &QTimer::timeout, this, [this] { finish(); });
}

ShellyDiscovery::~ShellyDiscovery() = default;

bool ShellyDiscovery::accepts(QStringView type, const QString& name)
{
    // DNS names may end with the root dot: "_shelly._tcp." is cut to "_shelly._tcp" before the
    // exact, case-sensitive comparison.
    if (type.endsWith(QLatin1Char('.')))
        type.chop(1);
    return type == shellyType || name.toLower().contains(QLatin1String("shelly"));
}

void ShellyDiscovery::start()
{
    // The searching text is set before browse(), so a browser that fails at once can still replace
    // it with the failure text.
    stop();
    setDevices({});
    setMessage(searchingText);
    setSearching(true);
    browse(httpType);
    browse(shellyType);
    m_timeout.start(m_searchLength);
}

void ShellyDiscovery::stop()
{
    // A stopped timer never fires, so an old search cannot end a newer one.
    m_timeout.stop();
    // Destroying a browser also ends its connections, so no late result of the old search reaches
    // found().
    m_browsers.clear();
    m_seen.clear();
    m_failedBrowsers = 0;
    setSearching(false);
}

void ShellyDiscovery::browse(const QString& type)
{
    auto browser = std::make_unique<MdnsBrowser>(type, MdnsBrowser::Resolve::ipv4);
    connect(browser.get(), &MdnsBrowser::servicesChanged, this,
            [this](const QList<MdnsBrowser::Service>& services) { found(services); });
    connect(browser.get(), &MdnsBrowser::failed, this, [this](const QString&) {
        ++m_failedBrowsers;
        setMessage(failedText);
    });
    // Both signals are connected before this call, so a failure reported during start() is counted
    // too.
    browser->start();
    m_browsers.push_back(std::move(browser));
}

void ShellyDiscovery::found(const QList<MdnsBrowser::Service>& services)
{
    for (const MdnsBrowser::Service& service : services) {
        if (!accepts(service.type, service.name))
            continue;
        const QString key = seenKey(service);
        auto seen = m_seen.find(key);
        if (seen == m_seen.end()) {
            seen = m_seen.insert(key, QElapsedTimer());
            // The clock starts even when no address is known yet. With the 5000 ms limit, an
            // address arriving after 5000 ms still counts and one after 5001 ms does not.
            seen->start();
        }
        if (!service.address || seen->elapsed() > resolveTimeout.count())
            continue;
        bool ipv4 = false;
        const quint32 bits = service.address->toIPv4Address(&ipv4);
        // toIPv4Address() also succeeds for IPv6 addresses that wrap an IPv4 one; the protocol
        // check keeps those out.
        if (!ipv4 || service.address->protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const QString host = QHostAddress(bits).toString();
        if (NetworkAddress::isLocalIPv4(host))
            add(service.name, host);
    }
}

void ShellyDiscovery::add(const QString& name, const QString& host)
{
    // One device may announce itself under both types or on several adapters; the first name seen
    // for an address stays.
    const bool listed = std::any_of(m_devices.cbegin(), m_devices.cend(),
                                    [&](const Device& device) { return device.host == host; });
    if (listed)
        return;
    QList<Device> devices = m_devices;
    devices.append(Device{name, host});
    // Plain text order, as the list is read: "10.0.0.10" before "10.0.0.9".
    std::stable_sort(devices.begin(), devices.end(),
                     [](const Device& a, const Device& b) { return a.host < b.host; });
    setDevices(devices);
}

void ShellyDiscovery::finish()
{
    // Must be computed before stop(), which resets both numbers. With one of two browsers failed
    // the search still counts as done; with two of two the failure text stays.
    const bool nothingSearched = m_failedBrowsers == int(m_browsers.size());
    stop();
    if (m_devices.isEmpty()) {
        // Without a working browser "nothing found" would hide why.
        if (!nothingSearched)
            setMessage(notFoundText);
        return;
    }
    setMessage(QString::number(m_devices.size()) + foundText);
}

void ShellyDiscovery::setDevices(const QList<Device>& devices)
{
    m_devices = devices;
    emit devicesChanged();
}

void ShellyDiscovery::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged();
}

void ShellyDiscovery::setSearching(bool searching)
{
    if (m_searching == searching)
        return;
    m_searching = searching;
    emit searchingChanged();
}
