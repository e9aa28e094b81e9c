#pragma once

#include <QObject>
#include <QString>

// A store's switch kept in one settings key: read when made, written on
// every assignment, so the file says what the switch shows; `changed` only
// when it flips.
class SettingSwitch : public QObject
{
    Q_OBJECT

public:
    explicit SettingSwitch(QString key, QObject* parent = nullptr);

    bool on() const { return m_on; }
    void set(bool on);

signals:
    void changed();

private:
    QString m_key;
    bool m_on;
};
