#pragma once

#include "FusionForecast.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class FusionDisk;

// The forecast document the pages and the PV monitor read: the cache once,
// then a download at most every 900 s unless forced. Documents from the
// future or older than the held one are refused. GUI thread only; the
// operations never throw, they end in the members below. `feed` signals every
// assignment, the other members only a change.
class FusionForecastStore : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 refreshIntervalSeconds = 900;

    explicit FusionForecastStore(const QString& directory, QObject* parent = nullptr);
    ~FusionForecastStore() override;

    const std::optional<FusionForecast>& feed() const { return m_feed; }
    bool busy() const { return m_busy; }
    const QString& message() const { return m_message; }
    // The shown document did not come from the latest refresh.
    bool local() const { return m_local; }
    // Set at every refresh call; staleness is judged against it.
    const QDateTime& now() const { return m_now; }
    bool loaded() const { return m_loaded; }
    const std::optional<QDateTime>& lastAttempt() const { return m_lastAttempt; }

    // The first call reads the cache; every call then refreshes unforced.
    QCoro::Task<void> load();
    QCoro::Task<void> refresh(bool force);

    // Replaceable so tests check the 900 s wait without waiting.
    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }

signals:
    void feedChanged();
    void busyChanged();
    void messageChanged();
    void localChanged();
    void nowChanged();
    void loadedChanged();
    void lastAttemptChanged();

private:
    void setBusy(bool busy);
    void setMessage(const QString& message);
    void setLocal(bool local);
    void setNow(const QDateTime& now);
    void setFeed(FusionForecast feed);

    std::optional<FusionForecast> m_feed;
    bool m_busy = false;
    QString m_message;
    bool m_local = false;
    QDateTime m_now;
    bool m_loaded = false;
    std::optional<QDateTime> m_lastAttempt;
    std::unique_ptr<FusionDisk> m_disk;
    Clock m_clock = [] { return QDateTime::currentDateTimeUtc(); };
};
