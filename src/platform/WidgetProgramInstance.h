#pragma once

#include <QObject>
#include <QString>

// The one running widget program on the session bus ("be.zq4.EnlumoWidget"):
// a later start hands its request to add a widget to it instead of showing
// every placed widget a second time and writing their placements twice.
class WidgetProgramInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "be.zq4.EnlumoWidget")

public:
    static constexpr QLatin1StringView busName{"be.zq4.EnlumoWidget"};
    static constexpr QLatin1StringView objectPath{"/be/zq4/EnlumoWidget"};

    // connection: as ApplicationInstance's.
    explicit WidgetProgramInstance(QObject* parent = nullptr, const QString& connection = QString());
    ~WidgetProgramInstance() override;

    // True when this process is the widget program. Otherwise the running
    // one was handed the widget to add (none when kind is empty) and this
    // process should end.
    bool claim(const QString& kind = QString(), const QString& family = QString());

public slots:
    // The one method of the bus interface.
    Q_SCRIPTABLE void Add(const QString& kind, const QString& family);

signals:
    void addRequested(const QString& kind, const QString& family);

private:
    QString m_connection;
};
