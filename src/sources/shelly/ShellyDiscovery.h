#pragma once

#include "platform/MdnsBrowser.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

// Searches the home network for Shelly meters by their DNS-SD announcements
// and lists the name and private IPv4 address of each, for the connect form.
// Contacts no device and keeps nothing on disk; a search ends by itself.
// Lives on the GUI thread.
class ShellyDiscovery : public QObject
{
    Q_OBJECT

public:
    struct Device
    {
        QString name; // the announced instance name
        QString host; // dotted-decimal IPv4
        const QString& id() const { return host; }
        bool operator==(const Device&) const = default;
    };

    static constexpr std::chrono::milliseconds defaultSearchLength{8000};
    static constexpr std::chrono::milliseconds resolveTimeout{5000};

    explicit ShellyDiscovery(QObject* parent = nullptr,
                             std::chrono::milliseconds searchLength = defaultSearchLength);
    ~ShellyDiscovery() override;

    // Found by the current or last search, ascending by address text.
    const QList<Device>& devices() const { return m_devices; }
    const QString& message() const { return m_message; }
    bool searching() const { return m_searching; }

    // Discards the last result and searches anew.
    void start();
    // Ends the search; the devices and the message stay.
    void stop();

    // Every announcement of the Shelly type, and HTTP announcements whose
    // name says Shelly in any letter case.
    static bool accepts(QStringView type, const QString& name);

signals:
    void devicesChanged();
    void messageChanged();
    void searchingChanged();

private:
    void browse(const QString& type);
    void found(const QList<MdnsBrowser::Service>& services);
    void add(const QString& name, const QString& host);
    void finish();
    void setDevices(const QList<Device>& devices);
    void setMessage(const QString& message);
    void setSearching(bool searching);

    QList<Device> m_devices;
    QString m_message;
    bool m_searching = false;

    std::chrono::milliseconds m_searchLength;
    QTimer m_timeout;
    std::vector<std::unique_ptr<MdnsBrowser>> m_browsers;
    int m_failedBrowsers = 0;
    // When each accepted announcement was first seen: its address counts
    // only within the resolve time-out.
    QHash<QString, QElapsedTimer> m_seen;
};
