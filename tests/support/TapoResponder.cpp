/*
 * Plays a set of devices on the local network: a listener records each discovery probe and sends
 * one datagram per added device back to the sender. Sockets are created, used and deleted on
 * m_thread, which other threads reach through blocking calls to m_context. m_lock guards the lists
 * shared between that thread and the test.
 */
#include "TapoResponder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

// The socket belongs to the thread that calls this, so callers run it on m_thread. Sharing the
// address lets device sockets use port 20002 beside the listener, which holds it on all IPv4
// addresses.
QUdpSocket* boundSocket(const QHostAddress& address, quint16 port)
{
    auto* socket = new QUdpSocket;
    if (!socket->bind(address, port, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        qFatal("TapoResponder cannot bind %s:%u", qPrintable(address.toString()), port);
    return socket;
}

} // namespace

TapoResponder::TapoResponder() : m_context(new QObject)
{
    m_thread.setObjectName(QStringLiteral("TapoResponder"));
    m_thread.start();
    m_context->moveToThread(&m_thread);
    // Blocks until the listener is bound, so a probe sent right after construction is heard.
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            m_listener = boundSocket(QHostAddress::AnyIPv4, 20002);
            QObject::connect(m_listener, &QUdpSocket::readyRead, m_listener, [this] {
                while (m_listener->hasPendingDatagrams()) {
                    const QNetworkDatagram datagram = m_listener->receiveDatagram();
                    heard(datagram.data(), datagram.destinationAddress(), datagram.senderAddress(),
                          quint16(datagram.senderPort()));
                }
            });
        },
        Qt::BlockingQueuedConnection);
}

TapoResponder::~TapoResponder()
{
    // Sockets must be deleted on the thread they live on, while its event loop still runs; only
    // then may the loop quit.
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            delete m_listener;
            qDeleteAll(m_senders);
            delete m_context;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QByteArray TapoResponder::answer(const QString& deviceType, const QString& encryptType)
{
    const QJsonObject result{
        {QStringLiteral("device_id"), QStringLiteral("80221A2F3C5D6E7F")},
        {QStringLiteral("device_type"), deviceType},
        {QStringLiteral("device_model"), QStringLiteral("P110(EU)")},
        {QStringLiteral("ip"), QStringLiteral("192.168.0.99")},
        {QStringLiteral("mgt_encrypt_schm"), QJsonObject{{QStringLiteral("is_support_https"), false},
                                                         {QStringLiteral("encrypt_type"), encryptType},
                                                         {QStringLiteral("http_port"), 80},
                                                         {QStringLiteral("lv"), 2}}}};
    return answer(
        QJsonDocument(QJsonObject{{QStringLiteral("error_code"), 0}, {QStringLiteral("result"), result}})
            .toJson(QJsonDocument::Compact));
}

QByteArray TapoResponder::answer(const QByteArray& body)
{
    // The 16 header bytes are the same for every body; none is computed from the body's length or
    // content.
    return QByteArray::fromHex("0200000101e51100d7b2a4c300000000") + body;
}

void TapoResponder::addDevice(Device device)
{
    // Returns once the device's socket is bound. Calling it from m_thread itself would deadlock,
    // as the call waits for that thread.
    QMetaObject::invokeMethod(
        m_context,
        [this, device] {
            QMutexLocker locker(&m_lock);
            m_devices.append(device);
            // Appended in step with m_devices: heard() pairs the two lists by index.
            m_senders.append(boundSocket(device.address, device.port));
        },
        Qt::BlockingQueuedConnection);
}

QList<TapoResponder::Probe> TapoResponder::probes() const
{
    QMutexLocker locker(&m_lock);
    return m_probes;
}

void TapoResponder::heard(const QByteArray& payload, const QHostAddress& destination,
                          const QHostAddress& sender, quint16 senderPort)
{
    QMutexLocker locker(&m_lock);
    // Recorded before any answer leaves and under the same lock, so a test that has received an
    // answer finds its probe in probes(). With two devices, three probes give three records and
    // six answers.
    m_probes.append(Probe{destination, payload});
    for (qsizetype i = 0; i < m_devices.size(); ++i)
        m_senders[i]->writeDatagram(m_devices[i].datagram, sender, senderPort);
}
