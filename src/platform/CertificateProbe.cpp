#include "CertificateProbe.h"

#include <QCryptographicHash>
#include <QMetaObject>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTimer>
#include <memory>
#include <qcoro/qcorotimer.h>

namespace {

// The socket may still be inside its own signal when the probe resumes.
struct LaterDeletion
{
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace

namespace CertificateProbe {

QCoro::Task<QByteArray> leafSha256(QString host, quint16 port, std::chrono::milliseconds timeout)
{
    const std::unique_ptr<QSslSocket, LaterDeletion> socket(new QSslSocket);
    QSslSocket* const raw = socket.get();
    raw->setProxy(QNetworkProxy::NoProxy);
    auto found = std::make_shared<QByteArray>();

    // Called for a chain that fails verification (the usual self-signed
    // device) and for one that passes alike; the verdict does not matter.
    const auto take = [raw, found] {
        const QSslCertificate leaf = raw->peerCertificate();
        if (found->isEmpty() && !leaf.isNull())
            *found = QCryptographicHash::hash(leaf.toDer(), QCryptographicHash::Sha256).toHex();
        QMetaObject::invokeMethod(raw, &QAbstractSocket::abort, Qt::QueuedConnection);
    };
    QObject::connect(raw, &QSslSocket::sslErrors, raw, take);
    QObject::connect(raw, &QSslSocket::encrypted, raw, take);

    // The deadline is also how the probe wakes, exactly once: brought
    // forward when the socket is down. (An awaited socket signal could fire
    // again and be delivered after its awaiter is gone.)
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, raw, [raw] { raw->abort(); });
    QObject::connect(raw, &QAbstractSocket::stateChanged, &deadline,
                     [&deadline](QAbstractSocket::SocketState state) {
                         if (state == QAbstractSocket::UnconnectedState && deadline.isActive())
                             deadline.start(0);
                     });
    deadline.start(timeout);

    raw->connectToHostEncrypted(host, port);
    co_await deadline;
    co_return *found;
}

} // namespace CertificateProbe
