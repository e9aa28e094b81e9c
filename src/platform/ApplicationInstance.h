#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// The one running application on the session bus: it owns the name
// "be.zq4.Enlumo" and shows its main window when asked, so a second start
// and a widget's tap reach it instead of opening the data folder twice.
class ApplicationInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "be.zq4.Enlumo")

public:
    static constexpr QLatin1StringView busName{"be.zq4.Enlumo"};
    static constexpr QLatin1StringView objectPath{"/be/zq4/Enlumo"};

    enum class Claim
    {
        owned,         // this process is the application
        alreadyRunning // another process is, and was asked to show its window
    };

    // connection names a private bus connection of its own (for tests that
    // play two processes); empty is the process's session bus.
    explicit ApplicationInstance(QObject* parent = nullptr, const QString& connection = QString());
    ~ApplicationInstance() override;

    // Without a session bus there is nobody to ask, and this process runs.
    Claim claim();

    // Asks the running application to show its window, or starts program
    // with arguments when nobody owns the name. False when neither worked.
    static bool open(const QString& program, const QStringList& arguments = {},
                     const QString& connection = QString());

public slots:
    // The one method of the bus interface.
    Q_SCRIPTABLE void Show();

signals:
    void showRequested();

private:
    QString m_connection;
};
