#pragma once

#include "economics/PVEconomicsRun.h"
#include "platform/CancelToken.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <qcoro/qcorotask.h>

class BillingStore;
class FeedStore;
class MeterStore;
class PVInvestmentStore;
class QTimer;
class SupplyStore;

// The stores a valuation of both plants reads.
struct PVEconomicsStores
{
    FeedStore& feeds;
    MeterStore& meter;
    BillingStore& billing;
    SupplyStore& supply;
    PVInvestmentStore& investments;
};

// The valuation behind the PV economics page: values both plants off the GUI
// thread whenever one of its inputs changes while the page is shown, on
// request, and when the completed month moves; keeps the outcome of the
// newest run that finished. GUI thread only.
class PVEconomicsCalculation : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    using Worker = std::function<PVEconomicsOutput(const PVEconomicsInputs&)>;

    explicit PVEconomicsCalculation(PVEconomicsStores stores, Clock clock = {}, QObject* parent = nullptr);

    // What runs off the GUI thread; tests hand in one they can hold back.
    void setWorker(Worker worker) { m_worker = std::move(worker); }

    const QDateTime& reportingEnd() const { return m_reportingEnd; }
    const QMap<QString, PVResult>& results() const { return m_results; }
    const QList<PVFerrarisPeriod>& ferraris() const { return m_ferraris; }
    const QString& error() const { return m_error; }

    // Changes with every input of a run; only compared for equality.
    const QString& calculationKey() const { return m_key; }
    // The key computed afresh from the stores, as calculationKey() follows it.
    static QString keyOf(const PVEconomicsStores& stores, const QDateTime& reportingEnd);
    // The inputs as a run would copy them now.
    PVEconomicsInputs inputs() const;

    // While shown, a key change restarts the keyed run; hiding cancels it.
    void setShown(bool shown);
    bool shown() const { return m_shown; }

    // A run that key changes do not cancel.
    QCoro::Task<void> calculate();
    // Saves the investments, then runs whatever the save's outcome.
    QCoro::Task<void> saveAndCalculate();

    // The plant switches and the fallback price, written into the store
    // unsaved; the key change starts the run.
    void setComparison(qsizetype plant, bool on);
    void setFerrarisCorrection(qsizetype plant, bool on);
    void removeFallbackPrice(qsizetype plant);

    // The completed month as of now; a new value changes the key.
    void refreshReportingEnd();

signals:
    // results, ferraris and error were assigned.
    void changed();
    void reportingEndChanged();
    // A run has ended; `written` when its outcome was assigned.
    void runEnded(bool written);

private:
    enum Part
    {
        starts,
        readings,
        personal,
        plants,
        config,
        indexes,
        partCount
    };
    // The six sets encoded once for the stores and kept by them, so a page
    // built again over the same stores does not encode them again.
    class KeyParts;
    static QByteArray encoded(const PVEconomicsStores& stores, Part part);
    static QString composeKey(const PVEconomicsStores& stores, const QDateTime& reportingEnd,
                              const std::array<QByteArray, partCount>& parts);
    void encode(Part part);
    void updateKey();
    void restartKeyed();
    void armMidnight();
    void editPlant(qsizetype plant, const std::function<void(PVInvestment&)>& edit);
    static QCoro::Task<void> run(QPointer<PVEconomicsCalculation> self, CancelToken token);

    PVEconomicsStores m_stores;
    Clock m_now;
    Worker m_worker;
    QDateTime m_reportingEnd;
    QMap<QString, PVResult> m_results;
    QList<PVFerrarisPeriod> m_ferraris;
    QString m_error;

    QPointer<KeyParts> m_shared;
    std::array<QByteArray, partCount> m_parts;
    QString m_key;
    bool m_keyCheckQueued = false;
    bool m_shown = false;
    CancelToken m_keyed;
    // Runs are numbered as they start; a run writes only when no run that
    // started later has written, so an older outcome never hides a newer one.
    qint64 m_started = 0;
    qint64 m_written = 0;
    QTimer* m_midnight;
};
