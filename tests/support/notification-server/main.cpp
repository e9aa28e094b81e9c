// A notification server for tests. It owns org.freedesktop.Notifications on
// the session bus it is started on, prints "ready" once it does, then one
// JSON line per Notify call on its standard output. With
//   --fail <error name> <message>
// it answers every call with that D-Bus error instead.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>

// Qt D-Bus exports the public slots as methods of the interface named in Q_CLASSINFO and derives
// their signatures from the C++ parameter types, so changing a slot's name or types changes what
// clients can call. QDBusContext gives a slot access to the call it is serving.
class Server : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    Server(QString failName, QString failMessage)
        : m_failName(std::move(failName)), m_failMessage(std::move(failMessage))
    {
    }

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        // Refusal comes before any output, so a refused call prints no JSON line. The 0 never
        // reaches the caller: sendErrorReply has already answered and suppresses the normal reply.
        if (refused())
            return 0;
        QJsonObject notice{{QStringLiteral("app_name"), appName},
                           {QStringLiteral("replaces_id"), qint64(replacesId)},
                           {QStringLiteral("app_icon"), appIcon},
                           {QStringLiteral("summary"), summary},
                           {QStringLiteral("body"), body},
                           {QStringLiteral("actions"), QJsonArray::fromStringList(actions)},
                           {QStringLiteral("hints"), QJsonArray::fromStringList(hints.keys())},
                           {QStringLiteral("expire_timeout"), expireTimeout}};
        std::printf("%s\n", QJsonDocument(notice).toJson(QJsonDocument::Compact).constData());
        // Standard output to a pipe is block-buffered, so without the flush a waiting reader would
        // not see the line.
        std::fflush(stdout);
        // Counting up before returning makes the first id 1; 0 is not a valid notification id.
        return ++m_lastId;
    }

    QStringList GetCapabilities()
    {
        if (refused())
            return {};
        return {QStringLiteral("body")};
    }

    // The return value is the first output argument of the D-Bus reply, and the non-const
    // references follow in order.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        if (refused())
            return {};
        vendor = QStringLiteral("Enlumo tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("enlumo-test-notifications");
    }

    void CloseNotification(uint) { refused(); }

private:
    bool refused()
    {
        if (m_failName.isEmpty())
            return false;
        sendErrorReply(m_failName, m_failMessage);
        return true;
    }

    QString m_failName;
    QString m_failMessage;
    uint m_lastId = 0;
};

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    QString failName, failMessage;
    if (args.size() == 4 && args[1] == u"--fail") {
        failName = args[2];
        failMessage = args[3];
    } else if (args.size() != 1) {
        std::fprintf(stderr, "usage: %s [--fail <error name> <message>]\n", argv[0]);
        return 2;
    }
    Server server(failName, failMessage);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the name, so a client that sees the name appear already
    // finds the object behind it.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "cannot serve notifications: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}

#include "main.moc"
