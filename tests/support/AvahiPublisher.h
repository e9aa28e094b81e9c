#pragma once

#include <QProcess>
#include <QStringList>
#include <QTest>

// One announcement made with avahi-publish for as long as the object lives.
// Only inside tests/support/with-avahi, whose daemon answers on the test's
// own bus and loopback.
class AvahiPublisher
{
public:
    explicit AvahiPublisher(const QStringList& arguments)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("avahi-publish"), arguments);
    }
    ~AvahiPublisher()
    {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
    AvahiPublisher(const AvahiPublisher&) = delete;
    AvahiPublisher& operator=(const AvahiPublisher&) = delete;

    // True once the daemon confirmed the announcement.
    bool established()
    {
        return QTest::qWaitFor(
            [this] {
                m_output += m_process.readAll();
                return m_output.contains("Established");
            },
            10000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};
