/*
 * Keeps a live list of announced services by running avahi's client on a thread of its own.
 * start() builds a Backend with poll, client and browser; avahi's callbacks then change its
 * `entries` on that thread. After each change publish() posts a full copy of the list to the
 * owner's thread, where m_services is replaced and the signal emitted. Errors travel the same way
 * through fail(). stop() destroys the Backend and with it the thread.
 */
#include "MdnsBrowser.h"

#include <QMetaObject>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <map>
#include <set>
#include <tuple>

namespace {

QString unavailable(int error)
{
    return QStringLiteral("Netzwerksuche nicht möglich: Der mDNS-Dienst (Avahi) antwortet nicht (%1).")
        .arg(QString::fromUtf8(avahi_strerror(error)));
}

} // namespace

// Lives on avahi's own thread: every member is touched only there, or under
// the poll's lock while it is being set up and torn down.
struct MdnsBrowser::Backend
{
    using Key = std::tuple<int, QString, QString, QString>; // interface, name, type, domain

    MdnsBrowser* owner;
    QString type;
    Resolve resolve;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    // The protocol is not part of the key, and the map's order gives the published list a stable
    // one: by interface, then name, type and domain.
    std::map<Key, Service> entries;
    // Resolvers still waiting for an answer; onResolve() frees those that got one, the destructor
    // the rest.
    std::set<AvahiServiceResolver*> resolvers;

    ~Backend()
    {
        // The order matters. Once the thread has stopped, no callback can run into the frees
        // below. Resolvers and browser go before the client, because freeing the client frees what
        // still belongs to it and would leave these pointers dangling; the poll that drives them
        // all goes last.
        if (poll)
            avahi_threaded_poll_stop(poll);
        for (AvahiServiceResolver* resolver : resolvers)
            avahi_service_resolver_free(resolver);
        if (browser)
            avahi_service_browser_free(browser);
        if (client)
            avahi_client_free(client);
        if (poll)
            avahi_threaded_poll_free(poll);
    }

    // Posted events to a destroyed owner are dropped by Qt; the owner stops
    // the poll thread before it goes, so none are posted after that.
    void publish()
    {
        // Copied here on avahi's thread, so the owner's thread never reads `entries` while a
        // callback changes it.
        QList<Service> list;
        for (const auto& [key, service] : entries)
            list.append(service);
        QMetaObject::invokeMethod(
            owner,
            [owner = owner, list] {
                owner->m_services = list;
                emit owner->servicesChanged(list);
            },
            Qt::QueuedConnection);
    }

    void fail(const QString& message)
    {
        // Queued because stop() ends and joins the poll thread, which that thread cannot do to
        // itself. stop() runs before the signal, so a slot sees running() as false and may call
        // start() again.
        QMetaObject::invokeMethod(
            owner,
            [owner = owner, message] {
                owner->stop();
                emit owner->failed(message);
            },
            Qt::QueuedConnection);
    }

    static void onClient(AvahiClient* client, AvahiClientState state, void* data)
    {
        auto* self = static_cast<Backend*>(data);
        // avahi first calls this from within avahi_client_new(), when the `client` member is not
        // yet set, so the argument is used instead.
        if (state == AVAHI_CLIENT_FAILURE)
            self->fail(unavailable(avahi_client_errno(client)));
    }

    static void onBrowse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                         AvahiLookupResultFlags, void* data)
    {
        auto* self = static_cast<Backend*>(data);
        switch (event) {
        case AVAHI_BROWSER_NEW: {
            const Key key{interface, QString::fromUtf8(name), QString::fromUtf8(type),
                          QString::fromUtf8(domain)};
            // An instance seen on interface 2 over IPv4 and IPv6 makes one entry; seen on
            // interface 3 as well, it makes a second.
            if (self->entries.count(key))
                return; // the same instance over another protocol
            Service service;
            service.name = std::get<1>(key);
            service.type = std::get<2>(key);
            service.domain = std::get<3>(key);
            service.interfaceIndex = interface;
            self->entries.emplace(key, service);
            if (self->resolve == Resolve::ipv4) {
                // `protocol` is the one the query travels over, AVAHI_PROTO_INET the kind of
                // address wanted: an instance found over IPv6 is still asked for its IPv4 address.
                AvahiServiceResolver* resolver = avahi_service_resolver_new(
                    self->client, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
                    AvahiLookupFlags(0), &Backend::onResolve, self);
                if (resolver)
                    self->resolvers.insert(resolver);
            }
            // Published before the resolver answers: the owner first sees the service without an
            // address, then again with it from onResolve().
            self->publish();
            break;
        }
        case AVAHI_BROWSER_REMOVE: {
            const Key key{interface, QString::fromUtf8(name), QString::fromUtf8(type),
                          QString::fromUtf8(domain)};
            if (self->entries.erase(key))
                self->publish();
            break;
        }
        case AVAHI_BROWSER_FAILURE:
            self->fail(unavailable(avahi_client_errno(self->client)));
            break;
        // These only tell how far the browse has come; it goes on and later changes still arrive.
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
        case AVAHI_BROWSER_ALL_FOR_NOW:
            break;
        }
    }

    static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol,
                          AvahiResolverEvent event, const char* name, const char* type, const char* domain,
                          const char* host, const AvahiAddress* address, uint16_t port, AvahiStringList*,
                          AvahiLookupResultFlags, void* data)
    {
        auto* self = static_cast<Backend*>(data);
        // One answer is enough, while a resolver left alive would keep reporting. It leaves the
        // set before it is freed, so the destructor cannot free it a second time.
        self->resolvers.erase(resolver);
        avahi_service_resolver_free(resolver);
        if (event != AVAHI_RESOLVER_FOUND || !address || address->proto != AVAHI_PROTO_INET)
            return;
        const Key key{interface, QString::fromUtf8(name), QString::fromUtf8(type), QString::fromUtf8(domain)};
        const auto it = self->entries.find(key);
        // The service may have been withdrawn while its address was being looked up.
        if (it == self->entries.end())
            return;
        char text[AVAHI_ADDRESS_STR_MAX];
        avahi_address_snprint(text, sizeof text, address);
        it->second.host = QString::fromUtf8(host);
        // Going through text spares a byte-order conversion: avahi holds the address in network
        // order, QHostAddress takes an integer in host order.
        it->second.address = QHostAddress(QString::fromLatin1(text));
        it->second.port = port;
        self->publish();
    }
};

MdnsBrowser::MdnsBrowser(QString serviceType, Resolve resolve, QObject* parent)
    : QObject(parent), m_type(std::move(serviceType)), m_resolve(resolve)
{
}

// Defined here because unique_ptr needs the complete Backend to delete it.
MdnsBrowser::~MdnsBrowser()
{
    stop();
}

void MdnsBrowser::stop()
{
    // Returns only after the poll thread has ended. The last list stays readable through
    // services() until the next start().
    m_backend.reset();
}

void MdnsBrowser::start()
{
    stop();
    m_services.clear();
    auto backend = std::make_unique<Backend>();
    backend->owner = this;
    backend->type = m_type;
    backend->resolve = m_resolve;
    backend->poll = avahi_threaded_poll_new();
    int error = 0;
    if (backend->poll) {
        // The callbacks get the raw pointer, which stays valid when the unique_ptr is moved into
        // m_backend below. Until the poll is started no second thread exists, so this set-up needs
        // no lock.
        backend->client = avahi_client_new(avahi_threaded_poll_get(backend->poll), AvahiClientFlags(0),
                                           &Backend::onClient, backend.get(), &error);
    }
    if (backend->client) {
        const QByteArray type = m_type.toUtf8();
        backend->browser =
            avahi_service_browser_new(backend->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.constData(),
                                      nullptr, AvahiLookupFlags(0), &Backend::onBrowse, backend.get());
        if (!backend->browser)
            error = avahi_client_errno(backend->client);
    }
    // A missing browser also covers a missing poll or client. A thread that fails to start leaves
    // `error` at 0 and gets the general code. On return the local Backend frees what was built,
    // and running() stays false.
    if (!backend->browser || avahi_threaded_poll_start(backend->poll) < 0) {
        const QString message = unavailable(error ? error : AVAHI_ERR_FAILURE);
        // Queued, so that `failed` arrives after start() has returned, as later failures do.
        QMetaObject::invokeMethod(
            this, [this, message] { emit failed(message); }, Qt::QueuedConnection);
        return;
    }
    m_backend = std::move(backend);
}
