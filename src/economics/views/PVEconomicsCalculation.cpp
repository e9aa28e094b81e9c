/*
 * Keeps the valuation of the plants up to date with the stores. Each store signal re-encodes its
 * part of a text key; only a key that really differs starts a run, and only while the page is
 * shown. A run copies its inputs on the calling thread, computes in the pool and writes its
 * results back unless it was cancelled or a later run has already written. A midnight timer and
 * the application's activation move the reporting end, which is part of the key. Explicit
 * calculations share the same path but cannot be cancelled by key changes.
 */
#include "PVEconomicsCalculation.h"

#include "core/Dates.h"
#include "economics/PVEconomics.h"
#include "economics/PVInvestmentStore.h"
#include "feeds/FeedStore.h"
#include "meter/BillingStore.h"
#include "meter/MeterStore.h"
#include "platform/AppError.h"
#include "platform/PoolRun.h"
#include "supply/SupplyStore.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace {

// Base64 has no | in its alphabet, so an encoded part cannot be confused with the separators of
// the key.
QByteArray base64(const QJsonDocument& document)
{
    return document.toJson(QJsonDocument::Compact).toBase64();
}

// Valuations run here, never more than two at once, so typing keeps a core
// while superseded runs end; the pool outlives every page.
QThreadPool* valuationPool()
{
    // Made on first use and then owned by the application object, which must therefore exist
    // before the first run.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool(QCoreApplication::instance());
        created->setMaxThreadCount(2);
        return created;
    }();
    return pool;
}

// The order of the list is part of the encoding: the same values in another order give a different
// key and so a new run.
template <typename T> QByteArray base64(const QList<T>& values)
{
    QJsonArray array;
    for (const T& value : values)
        array.append(value.toJson());
    return base64(QJsonDocument(array));
}

} // namespace

// A child of the investment store, found again by every calculation over
// the same stores. A store's signal marks its part stale before any
// calculation hears it (this connection is the older one); the part is
// encoded when next asked for, never while no page is there to ask.
class PVEconomicsCalculation::KeyParts : public QObject
{
public:
    static KeyParts* of(const PVEconomicsStores& stores)
    {
        for (QObject* child : stores.investments.children()) {
            // KeyParts has no Q_OBJECT macro, so qobject_cast cannot be used to recognise it among
            // the store's children.
            auto* parts = dynamic_cast<KeyParts*>(child);
            if (parts && parts->serves(stores))
                return parts;
        }
        // The constructor makes the investment store the parent, which keeps the object alive
        // beyond the calculation that first needed it and deletes it with the store.
        return new KeyParts(stores);
    }

    // Encodes at most once per change, however many calculations ask. The reference points into
    // m_parts and shows the new content after a later encoding.
    const QByteArray& part(Part part)
    {
        if (m_stale[part]) {
            m_parts[part] = encoded(m_stores, part);
            m_stale[part] = false;
        }
        return m_parts[part];
    }

private:
    explicit KeyParts(const PVEconomicsStores& stores) : QObject(&stores.investments), m_stores(stores)
    {
        // Nothing has been encoded yet, so each part must be made on its first request.
        m_stale.fill(true);
        const auto stale = [this](Part part) { return [this, part] { m_stale[part] = true; }; };
        connect(&stores.billing, &BillingStore::startsChanged, this, stale(starts));
        connect(&stores.meter, &MeterStore::readingsChanged, this, stale(readings));
        connect(&stores.investments, &PVInvestmentStore::personalChanged, this, stale(personal));
        connect(&stores.investments, &PVInvestmentStore::plantsChanged, this, stale(plants));
        connect(&stores.supply, &SupplyStore::configChanged, this, stale(config));
        connect(&stores.supply, &SupplyStore::indexesChanged, this, stale(indexes));
    }

    bool serves(const PVEconomicsStores& stores) const
    {
        // Stores are compared by address, not by content. The investment store is left out because
        // the search in of() already runs over its own children.
        return &stores.feeds == &m_stores.feeds && &stores.meter == &m_stores.meter &&
               &stores.billing == &m_stores.billing && &stores.supply == &m_stores.supply;
    }

    PVEconomicsStores m_stores;
    std::array<QByteArray, partCount> m_parts;
    std::array<bool, partCount> m_stale{};
};

PVEconomicsCalculation::PVEconomicsCalculation(PVEconomicsStores stores, Clock clock, QObject* parent)
    : QObject(parent), m_stores(stores),
      m_now(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      m_worker(PVEconomicsRun::compute), m_reportingEnd(PVEconomics::completedMonthEnd(m_now())),
      m_midnight(new QTimer(this))
{
    // Must come before the first encode, which asks the shared parts when they are there, and
    // before the connections below, so that the stale marks are set first when a signal arrives.
    m_shared = KeyParts::of(stores);
    for (int part = 0; part < partCount; ++part)
        encode(Part(part));
    // The page is not shown yet, so this only stores the first key and starts no run.
    updateKey();

    const auto follow = [this](Part part) {
        return [this, part] {
            encode(part);
            updateKey();
        };
    };
    connect(&stores.billing, &BillingStore::startsChanged, this, follow(starts));
    connect(&stores.meter, &MeterStore::readingsChanged, this, follow(readings));
    connect(&stores.investments, &PVInvestmentStore::personalChanged, this, follow(personal));
    connect(&stores.investments, &PVInvestmentStore::plantsChanged, this, follow(plants));
    connect(&stores.supply, &SupplyStore::configChanged, this, follow(config));
    connect(&stores.supply, &SupplyStore::indexesChanged, this, follow(indexes));
    // These three signals have no encoded part: the revision, the ready flag and the annual
    // model's retrieval text are read directly when the key is composed.
    connect(&stores.feeds, &FeedStore::revisionChanged, this, &PVEconomicsCalculation::updateKey);
    connect(&stores.supply, &SupplyStore::readyChanged, this, &PVEconomicsCalculation::updateKey);
    connect(&stores.investments, &PVInvestmentStore::annualChanged, this, &PVEconomicsCalculation::updateKey);

    m_midnight->setSingleShot(true);
    connect(m_midnight, &QTimer::timeout, this, [this] {
        refreshReportingEnd();
        armMidnight();
    });
    armMidnight();
    // Timers can come late when the machine has slept, so becoming active checks the reporting end
    // as well. Under a plain QCoreApplication the cast gives null and this is skipped.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        refreshReportingEnd();
                });
    }
}

// Gives the text of one part straight from the store, without a cache; KeyParts and keyOf both
// rely on it, so the two ways yield the same key for the same data.
QByteArray PVEconomicsCalculation::encoded(const PVEconomicsStores& stores, Part part)
{
    try {
        switch (part) {
        case starts:
            return base64(stores.billing.starts());
        case readings:
            return base64(stores.meter.readings());
        case personal:
            return base64(stores.investments.personal());
        case plants:
            return PVInvestment::encodeList(stores.investments.plants()).toBase64();
        case config:
            return base64(QJsonDocument(stores.supply.config().toJson()));
        case indexes:
            return base64(QJsonDocument(SupplyIndexes::toJson(stores.supply.indexes())));
        case partCount:
            break;
        }
    } catch (const std::exception&) {
        // A set that cannot be encoded leaves its part empty.
    }
    return {};
}

void PVEconomicsCalculation::encode(Part part)
{
    m_parts[part] = m_shared ? m_shared->part(part) : encoded(m_stores, part);
}

// Joins everything that decides the outcome of a run. With feed revision 7, a ready supply store
// and no annual model, the key starts with the day followed by |7|true|| and then the encoded
// parts, in the order of the enum.
QString PVEconomicsCalculation::composeKey(const PVEconomicsStores& stores, const QDateTime& reportingEnd,
                                           const std::array<QByteArray, partCount>& parts)
{
    const std::optional<AnnualCOCITER>& annual = stores.investments.annual();
    QString key = Dates::key(reportingEnd) + QLatin1Char('|') + QString::number(stores.feeds.revision()) +
                  QLatin1Char('|') +
                  (stores.supply.ready() ? QStringLiteral("true") : QStringLiteral("false")) +
                  QLatin1Char('|') + (annual ? annual->retrieved : QString()) + QLatin1Char('|');
    for (int part = 0; part < partCount; ++part) {
        if (part > 0)
            key += QLatin1Char('|');
        key += QLatin1String(parts[part]);
    }
    return key;
}

// Encodes every part afresh, independently of any calculation and of the shared cache.
QString PVEconomicsCalculation::keyOf(const PVEconomicsStores& stores, const QDateTime& reportingEnd)
{
    std::array<QByteArray, partCount> parts;
    for (int part = 0; part < partCount; ++part)
        parts[part] = encoded(stores, Part(part));
    return composeKey(stores, reportingEnd, parts);
}

// The key is kept current even while the page is hidden; no run starts then, as setShown(true)
// starts one anyway.
void PVEconomicsCalculation::updateKey()
{
    QString key = composeKey(m_stores, m_reportingEnd, m_parts);
    if (key == m_key)
        return;
    m_key = std::move(key);
    // Several stores change together (a load, a restore): one run for all.
    if (m_shown && !m_keyCheckQueued) {
        m_keyCheckQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_keyCheckQueued = false;
                // Asked again because the page may have been hidden between queueing and this
                // call.
                if (m_shown)
                    restartKeyed();
            },
            Qt::QueuedConnection);
    }
}

void PVEconomicsCalculation::restartKeyed()
{
    // The old token is cancelled and then replaced; with the cancelled one, the new run would drop
    // itself. The run holds its own copy, so replacing the member does not touch a run under way.
    m_keyed.cancel();
    m_keyed = CancelToken();
    // The continuation is empty because results are announced by the signals changed and runEnded,
    // not by the task.
    QCoro::connect(run(QPointer(this), m_keyed), this, [] {});
}

void PVEconomicsCalculation::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (shown)
        restartKeyed();
    else
        m_keyed.cancel();
}

// Collects everything by value before the pool is entered, so the worker does not have to read a
// store while the GUI thread changes it.
PVEconomicsInputs PVEconomicsCalculation::inputs() const
{
    PVEconomicsInputs inputs;
    inputs.starts = m_stores.billing.starts();
    inputs.readings = m_stores.meter.readings();
    inputs.rows = m_stores.feeds.rows();
    inputs.plants = m_stores.investments.plants();
    inputs.reportingEnd = m_reportingEnd;
    inputs.indexes = m_stores.supply.indexes();
    inputs.annual = m_stores.investments.annual();
    inputs.personal = m_stores.investments.personal();
    inputs.config = m_stores.supply.config();
    inputs.today = Dates::key(m_now());
    return inputs;
}

QCoro::Task<void> PVEconomicsCalculation::calculate()
{
    // No one else holds this new token, so the run is dropped only if a later one has written
    // first or the object is gone.
    return run(QPointer(this), CancelToken());
}

// Takes a QPointer rather than using this, as the object may be destroyed while the coroutine
// waits for the pool.
QCoro::Task<void> PVEconomicsCalculation::run(QPointer<PVEconomicsCalculation> self, CancelToken token)
{
    // Numbers the runs in order of their start. If run 2 returns before run 1, m_written becomes 2
    // and run 1 is dropped as 1 <= 2, so older inputs cannot overwrite newer results.
    const qint64 generation = ++self->m_started;
    PVEconomicsInputs inputs = self->inputs();
    // The worker is copied before the wait, so the pool needs nothing from the object.
    Worker worker = self->m_worker;

    std::optional<PVEconomicsOutput> output;
    QString failure;
    try {
        // Not cancellable once running; a run cancelled before it begins
        // would be dropped anyway, so it skips the work.
        output = co_await runInPool(valuationPool(),
                                    [inputs = std::move(inputs), worker = std::move(worker), token] {
                                        if (token.cancelled())
                                            return PVEconomicsOutput{};
                                        PVEconomicsOutput computed = worker(inputs);
                                        // A run superseded meanwhile is dropped on its return:
                                        // its thousands of points are freed here, not on the
                                        // GUI thread.
                                        if (token.cancelled())
                                            return PVEconomicsOutput{};
                                        return computed;
                                    });
    } catch (const std::exception& error) {
        failure = errorText(error);
    }

    // Must be the first step after the wait; any member access before it could reach a destroyed
    // object.
    if (!self)
        co_return;
    if (token.cancelled() || generation <= self->m_written) {
        // A dropped run leaves results and error untouched but still reports its end, so a
        // listener is not left waiting.
        emit self->runEnded(false);
        co_return;
    }
    // Raised for a failed run too: an earlier run that returns later must not hide the newer
    // failure behind old figures.
    self->m_written = generation;
    if (output) {
        self->m_results = std::move(output->results);
        self->m_ferraris = std::move(output->periods);
        self->m_error.clear();
    } else {
        // A failure clears the results, so figures from earlier inputs do not stand beside the
        // error.
        self->m_results.clear();
        self->m_ferraris.clear();
        self->m_error = failure;
    }
    emit self->changed();
    emit self->runEnded(true);
}

QCoro::Task<void> PVEconomicsCalculation::saveAndCalculate()
{
    // Either object may go away during the save. The guard is tested before calculating; the
    // calculation starts only after the save has returned.
    QPointer self(this);
    QPointer investments(&m_stores.investments);
    co_await investments->save();
    if (self)
        co_await self->calculate();
}

// Edits a copy of the list and hands the whole list back, so the change reaches the calculation
// like any other, through the store's plantsChanged signal. An index out of range, such as one
// left over from a removed plant, is ignored and the store is not written.
void PVEconomicsCalculation::editPlant(qsizetype plant, const std::function<void(PVInvestment&)>& edit)
{
    QList<PVInvestment> edited = m_stores.investments.plants();
    if (plant < 0 || plant >= edited.size())
        return;
    edit(edited[plant]);
    m_stores.investments.setPlants(edited);
}

void PVEconomicsCalculation::setComparison(qsizetype plant, bool on)
{
    editPlant(plant, [on](PVInvestment& p) { p.historicalEnergyComparison = on; });
}

void PVEconomicsCalculation::setFerrarisCorrection(qsizetype plant, bool on)
{
    editPlant(plant, [on](PVInvestment& p) { p.ferrarisCorrection = on; });
}

void PVEconomicsCalculation::removeFallbackPrice(qsizetype plant)
{
    editPlant(plant, [](PVInvestment& p) { p.fallbackPrice.reset(); });
}

// Does nothing within the same reporting period, so it can be called as often as needed. The
// member is set first because listeners and updateKey read the new value.
void PVEconomicsCalculation::refreshReportingEnd()
{
    const QDateTime end = PVEconomics::completedMonthEnd(m_now());
    if (end == m_reportingEnd)
        return;
    m_reportingEnd = end;
    emit reportingEndChanged();
    updateKey();
}

void PVEconomicsCalculation::armMidnight()
{
    const QDateTime now = m_now();
    const QDateTime next = Dates::startOfDay(Dates::day(now).addDays(1));
    // A second late, so the new day has surely begun; never a busy loop.
    const qint64 wait = std::clamp<qint64>(now.msecsTo(next) + 1000, 1000, qint64(25) * 3600 * 1000);
    m_midnight->start(std::chrono::milliseconds(wait));
}
