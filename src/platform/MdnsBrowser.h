#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

// Browses the local network for the announcements of one DNS-SD service type
// through the system's avahi daemon. Results arrive on the owner's thread as
// the complete current set; an instance seen on two interfaces is listed
// twice. Browsing runs until stop() or destruction.
class MdnsBrowser : public QObject
{
    Q_OBJECT

public:
    struct Service
    {
        QString name;
        QString type;
        QString domain;
        int interfaceIndex = -1;
        // Filled when resolving: the host name and its first IPv4 address.
        QString host;
        std::optional<QHostAddress> address;
        quint16 port = 0;

        bool operator==(const Service&) const = default;
    };

    enum class Resolve
    {
        no,
        ipv4
    };

    explicit MdnsBrowser(QString serviceType, Resolve resolve = Resolve::no, QObject* parent = nullptr);
    ~MdnsBrowser() override;

    // Starts a new browse, ending a running one.
    void start();
    void stop();
    bool running() const { return m_backend != nullptr; }

    const QList<Service>& services() const { return m_services; }

signals:
    void servicesChanged(const QList<MdnsBrowser::Service>& services);
    // A German sentence; browsing has ended.
    void failed(const QString& message);

private:
    struct Backend;
    friend struct Backend;

    QString m_type;
    Resolve m_resolve;
    QList<Service> m_services;
    std::unique_ptr<Backend> m_backend;
};
