#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <memory>

class QUdpSocket;

// Tapo devices answering the discovery broadcast inside the test's network
// namespace (see in-netns-with-lan): one socket on 0.0.0.0:20002 hears every
// probe, and each configured device answers it from its own address and
// port. Runs on a thread of its own and records the probes it heard.
class TapoResponder
{
public:
    struct Device
    {
        QHostAddress address;
        QByteArray datagram; // header and body, as sent
        quint16 port = 20002;
    };
    struct Probe
    {
        QHostAddress destination; // the broadcast address it was sent to
        QByteArray payload;
    };

    TapoResponder();
    ~TapoResponder();

    // A device's answer: the 16-byte header and a JSON body.
    static QByteArray answer(const QString& deviceType, const QString& encryptType);
    static QByteArray answer(const QByteArray& body);

    void addDevice(Device device);
    QList<Probe> probes() const;

private:
    void heard(const QByteArray& payload, const QHostAddress& destination, const QHostAddress& sender,
               quint16 senderPort);

    QThread m_thread;
    QObject* m_context; // lives on m_thread, as do the sockets
    QUdpSocket* m_listener = nullptr;
    mutable QMutex m_lock;
    QList<Device> m_devices;
    QList<QUdpSocket*> m_senders;
    QList<Probe> m_probes;
};
