#pragma once

#include "HomeSnapshot.h"
#include "LiveReading.h"
#include "Source.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

class LiveData;

// What the application knows about current power: one reading per live
// feed, each feed's last fetch error, and the home-appliance snapshot. It
// persists nothing; the live cache files are its memory across launches.
// Used on the GUI thread only.
class LiveStore : public QObject
{
    Q_OBJECT

public:
    explicit LiveStore(LiveData& data, QObject* parent = nullptr);
    explicit LiveStore(QObject* parent = nullptr);

    // The live feeds: house, studio, pulsar, tesla without the retired ones.
    static const QList<Source>& sources();

    const QList<LiveReading>& readings() const { return m_readings; }
    bool loading() const { return m_loading; }
    const QMap<Source, QString>& errors() const { return m_errors; }
    const std::optional<QDateTime>& lastRefresh() const { return m_lastRefresh; }
    const std::optional<HomeSnapshot>& home() const { return m_home; }
    const std::optional<QString>& homeError() const { return m_homeError; }

    // The reading of one feed, if any.
    const LiveReading* reading(Source source) const;

    // Returns at once while a refresh runs; never throws.
    QCoro::Task<void> refresh();

signals:
    void readingsChanged();
    void loadingChanged(bool loading);
    void errorsChanged();
    void lastRefreshChanged();
    void homeChanged();
    void homeErrorChanged();

private:
    QCoro::Task<void> fetchOne(Source source);
    void apply(Source source, std::optional<LiveReading> fresh, const QString& message);
    void setLoading(bool loading);
    void setErrors(QMap<Source, QString> errors);
    void setHomeError(std::optional<QString> message);

    LiveData& m_data;
    QList<LiveReading> m_readings;
    bool m_loading = false;
    QMap<Source, QString> m_errors;
    std::optional<QDateTime> m_lastRefresh;
    std::optional<HomeSnapshot> m_home;
    std::optional<QString> m_homeError;
};
