#pragma once

#include "ShellyArchive.h"
#include "ShellyDevice.h"
#include "ShellySample.h"
#include "core/StoreStatus.h"
#include "platform/Paths.h"
#include "platform/RunOnce.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

// The household's Shelly meters for the whole application: the configured
// measuring points, the newest sample per channel, the recent history, the
// last read failure per device and the page's status line. Lives on the GUI
// thread and as long as the application; no operation throws: outcomes show
// in the fields. Connect, switch and refresh never overlap (`busy`); after a
// failed load nothing is written for the rest of the run (`writable`).
class ShellyStore : public QObject
{
    Q_OBJECT

public:
    // root is the data folder; nothing is touched before load(). The store
    // must outlive the operations it runs.
    explicit ShellyStore(const QString& root = Paths::dataDirectory(), QList<ShellyDevice> seed = {},
                         QObject* parent = nullptr);
    ~ShellyStore() override;

    // The start data ":/Startdaten/shelly-seed.json"; empty when it is
    // missing or unreadable.
    static QList<ShellyDevice> bundledSeed();

    const QList<ShellyDevice>& devices() const { return m_devices; }
    const QList<ShellySample>& latest() const { return m_latest; }
    // From the day 7 days back, by received time.
    const QList<ShellySample>& history() const { return m_history; }
    // Device id -> "Abruf fehlgeschlagen: …".
    const QMap<QString, QString>& errors() const { return m_errors; }
    const QString& message() const { return m_status.message(); }
    bool busy() const { return m_status.busy(); }
    bool ready() const { return m_status.ready(); }
    bool writable() const { return m_writable; }

    // Once per run, also when it fails. A call while the load runs (the
    // launch and the page both load) waits for it.
    QCoro::Task<> load();
    // Reads the device at host (with the typed password, else the stored
    // credentials, else none), stores typed credentials only after the
    // device accepted them, and lists the device, replacing a record of the
    // same id. A blank name keeps the listed device's name.
    QCoro::Task<> connectDevice(QString host, QString name, QString username = QStringLiteral("admin"),
                                QString password = {});
    QCoro::Task<> setEnabled(QString id, bool enabled);
    // One pass over the enabled devices, one after another.
    QCoro::Task<> refresh();
    // Lets samples the collector recorded into the Shelly days replace older
    // latest values.
    QCoro::Task<> readCollectedHistory();

signals:
    void devicesChanged();
    void latestChanged();
    void historyChanged();
    void errorsChanged();
    void messageChanged();
    void busyChanged();
    void readyChanged();
    void writableChanged();

private:
    QCoro::Task<> loadOnce();
    QCoro::Task<> accept(QList<ShellySample> samples, QString device);

    void setDevices(const QList<ShellyDevice>& devices);
    void setLatest(const QList<ShellySample>& latest);
    void setHistory(const QList<ShellySample>& history);
    void setErrors(const QMap<QString, QString>& errors);
    void setError(const QString& device, const QString& text);
    void removeError(const QString& device);
    void setMessage(const QString& message) { m_status.setMessage(message); }
    void setReady(bool ready) { m_status.setReady(ready); }
    void setWritable(bool writable);

    QList<ShellyDevice> m_devices;
    QList<ShellySample> m_latest;
    QList<ShellySample> m_history;
    QMap<QString, QString> m_errors;
    StoreStatus m_status;
    bool m_writable = true;
    QList<ShellyDevice> m_seed;
    ShellyArchive m_archive;
    RunOnce m_load;
};
