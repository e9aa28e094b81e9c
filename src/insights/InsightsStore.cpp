/*
 * Holds the insights state on the GUI thread and advances it in coroutines that hand slow work to
 * the disk's thread or a worker and assign the results on return. load() reads settings and
 * evaluations and ends in refresh(), as does a successful save(). refresh() takes over the scan's
 * samples and new devices, analyses in full only when revision, profiles or day differ, otherwise
 * renews just the notices, and then posts them. m_busy admits one refresh at a time. After outside
 * work a QPointer is tested before members are touched, since the store may be gone by then.
 */
#include "InsightsStore.h"

#include "InsightEnergy.h"
#include "InsightMath.h"
#include "InsightsDisk.h"
#include "core/Dates.h"
#include "platform/AppError.h"
#include "platform/DesktopNotifications.h"
#include "platform/ObservedSettings.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <vector>

namespace {

const QString savedMessage = QStringLiteral("Einstellungen gespeichert.");
const QString stillLoading = QStringLiteral("Nicht gespeichert: Einstellungen werden noch geladen.");
const QString readOnly =
    QStringLiteral("Nicht gespeichert: Einstellungen beim Start nicht lesbar; Datei bleibt erhalten.");

QString failureText(const std::exception& error)
{
    return errorText(error);
}

struct Analysis
{
    QList<DeviceRun> runs;
    QList<InsightNotice> notices;
    QList<DeviceSample> latest;
};

// The newest sample per device; on equal times the earlier one stays.
QList<DeviceSample> newestPerDevice(const QList<DeviceSample>& samples)
{
    InsightEnergy::DeviceIds ids;
    std::vector<const DeviceSample*> newest;
    for (const DeviceSample& sample : samples) {
        const auto id = std::size_t(ids.of(sample.device));
        // Relies on ids counting up from 0 in order of first appearance, so an id equal to the
        // size means a new device. Devices A, B, A at times 1, 5, 3 get ids 0, 1, 0, and the third
        // sample replaces the first. The pointers stay valid because `samples` is not modified
        // here.
        if (id == newest.size())
            newest.push_back(&sample);
        else if (sample.date > newest[id]->date)
            newest[id] = &sample;
    }
    QList<DeviceSample> latest;
    latest.reserve(qsizetype(newest.size()));
    for (const DeviceSample* sample : newest)
        latest.append(*sample);
    return latest;
}

Analysis analyse(const QList<DeviceProfile>& profiles, const QList<DeviceSample>& samples,
                 const QDateTime& now, const QList<DeviceDay>& days)
{
    Analysis result;
    for (const QList<DeviceRun>& runs : InsightMath::runs(samples, profiles))
        result.runs.append(runs);
    // Stable, so runs with the same start keep the order in which they were appended. The notices
    // below receive the runs already sorted.
    std::stable_sort(result.runs.begin(), result.runs.end(),
                     [](const DeviceRun& a, const DeviceRun& b) { return a.start > b.start; });
    result.notices = InsightMath::notices(profiles, samples, now, days, result.runs);
    result.latest = newestPerDevice(samples);
    return result;
}

// Runs `work` on a worker thread; nothing it throws escapes (a refresh never
// throws), it comes back as no result.
template <typename F> QCoro::Task<std::optional<std::invoke_result_t<F>>> inBackground(F work)
{
    using R = std::invoke_result_t<F>;
    // The work is moved into the job, so it must own what it reads. The callers capture copies
    // with [=], which lets the GUI thread replace its lists meanwhile without disturbing the
    // worker.
    co_return co_await QtConcurrent::run([work = std::move(work)]() -> std::optional<R> {
        try {
            return work();
        } catch (...) {
            return std::nullopt;
        }
    });
}

} // namespace

InsightsStore::InsightsStore(QString root, QObject* parent)
    : QObject(parent), m_disk(std::make_unique<InsightsDisk>(std::move(root))),
      m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
}

// Defined here because the header only forward-declares InsightsDisk, and unique_ptr needs the
// complete type to delete it.
InsightsStore::~InsightsStore() = default;

void InsightsStore::setConfig(const InsightsConfig& config)
{
    // Compared by JSON form, so a difference that toJson() does not express counts as no change
    // and is not taken over.
    if (config.toJson() == m_config.toJson())
        return;
    m_config = config;
    emit configChanged();
}

void InsightsStore::setProfile(qsizetype index, const DeviceProfile& profile)
{
    // An index outside the list, for instance one from before the profiles changed, is ignored
    // without a signal.
    if (index < 0 || index >= m_config.profiles.size() || m_config.profiles[index] == profile)
        return;
    m_config.profiles[index] = profile;
    emit configChanged();
}

void InsightsStore::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged(message);
}

void InsightsStore::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

void InsightsStore::setReadingProgress(double progress)
{
    if (m_readingProgress == progress)
        return;
    m_readingProgress = progress;
    emit readingProgressChanged(progress);
}

QSet<QString> InsightsStore::selectedIDs() const
{
    QSet<QString> ids;
    for (const DeviceProfile& profile : InsightMath::selected(m_config.profiles))
        ids.insert(profile.id);
    return ids;
}

QCoro::Task<void> InsightsStore::load()
{
    return m_load.run([this] { return loadOnce(); });
}

QCoro::Task<void> InsightsStore::loadOnce()
{
    QPointer<InsightsStore> self(this);
    std::optional<QString> failure;
    try {
        // Settings come first, so they are already in place when reading the evaluations fails.
        // Either failure ends in the same handler and blocks writing.
        InsightsConfig config = co_await m_disk->loadConfig();
        if (!self)
            co_return;
        setConfig(config);
        QList<InsightReport> reports = co_await m_disk->reports();
        if (!self)
            co_return;
        m_reports = std::move(reports);
        emit reportsChanged();
    } catch (const std::exception& error) {
        // Only the text is taken here: the store may have gone during the wait, and that is tested
        // after the handler.
        failure = failureText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        m_writable = false;
        emit writableChanged(false);
        setMessage(QStringLiteral("Einstellungen nicht lesbar; Datei bleibt erhalten: ") + *failure);
    }
    // Ready means that loading has ended, not that it succeeded; m_writable tells the difference.
    // It is set before the refresh, so saving need not wait for the first scan.
    m_ready = true;
    emit readyChanged(true);
    co_await refresh();
    // The one-time renaming of a device at launch has no values for this
    // household, so nothing follows here.
}

QCoro::Task<void> InsightsStore::refresh()
{
    if (m_busy)
        co_return;
    // Set before the first co_await, so a second call finds the flag already up. No lock is
    // needed, as both calls run on the GUI thread.
    setBusy(true);
    QPointer<InsightsStore> self(this);

    // The store outlives the disk's jobs, so the scan may post to it.
    m_reading = true;
    const HistoryBundle bundle = co_await m_disk->history([this](qint64 decoded, qint64 total) {
        QMetaObject::invokeMethod(
            this,
            [this, decoded, total] {
                // Runs on the GUI thread, where m_reading may be read without a lock. 3 of 12
                // files give 0.25; a report that arrives after the flag has dropped is discarded
                // and cannot pull the final 1 back.
                if (m_reading)
                    setReadingProgress(double(decoded) / double(total));
            },
            Qt::QueuedConnection);
    });
    if (!self)
        co_return;
    // The scan's last reports may still wait in the queue behind its result:
    // delivered now, in order, they come before the final one, not after it.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_reading = false;
    setReadingProgress(1);
    if (m_errors != bundle.errors) {
        m_errors = bundle.errors;
        emit errorsChanged();
    }
    // The revision tells whether the samples changed; comparing a year of
    // them here would stall the GUI thread.
    if (bundle.revision != m_samplesRevision) {
        m_samplesRevision = bundle.revision;
        m_samples = bundle.samples;
        emit samplesChanged();
    }

    // New devices are added to the settings in memory only, until the next save(). The signal goes
    // out once for all of them. The longer list also differs from m_analysedProfiles, so an
    // adopted device leads to a full analysis below.
    bool adopted = false;
    for (const DeviceProfile& profile : bundle.profiles) {
        const bool known = std::any_of(m_config.profiles.cbegin(), m_config.profiles.cend(),
                                       [&](const DeviceProfile& p) { return p.id == profile.id; });
        if (!known) {
            m_config.profiles.append(profile);
            adopted = true;
        }
    }
    if (adopted)
        emit configChanged();

    // Read once, so the day key and the notices of this pass refer to the same moment even if
    // midnight passes during the waits.
    const QDateTime now = m_clock();
    const QString today = Dates::key(now);
    if (bundle.revision == m_analysedRevision && m_config.profiles == m_analysedProfiles &&
        m_analysedDay == today) {
        // Samples, profiles and day are as before, but notices also depend on the time, so they
        // alone are computed again from the stored days and runs.
        const QList<DeviceProfile> profiles = m_config.profiles;
        const QList<DeviceSample> samples = m_samples;
        const QList<DeviceDay> days = m_days;
        const QList<DeviceRun> runs = m_runs;
        const auto notices =
            co_await inBackground([=] { return InsightMath::notices(profiles, samples, now, days, runs); });
        if (!self)
            co_return;
        if (notices && *notices != m_notices) {
            m_notices = *notices;
            emit noticesChanged();
        }
    } else {
        // Recorded together with the copies below, before any wait. A profile edited while the
        // analysis runs then differs from m_analysedProfiles, and the next refresh analyses again.
        m_analysedRevision = bundle.revision;
        m_analysedProfiles = m_config.profiles;
        m_analysedDay = today;
        ++m_analyses;
        const QList<DeviceSample> samples = m_samples;
        const QList<DeviceProfile> profiles = m_config.profiles;
        std::optional<QList<DeviceDay>> days;
        try {
            days = co_await m_disk->daily(samples);
        } catch (...) {
            // The day cache does not fail; should it, the days stay as they were.
        }
        if (!self)
            co_return;
        if (days) {
            const QList<DeviceDay> dayList = *days;
            const auto analysis =
                co_await inBackground([=] { return analyse(profiles, samples, now, dayList); });
            if (!self)
                co_return;
            // The days are taken over even when the analysis gave no result; runs, latest samples
            // and notices then keep their previous values.
            if (m_days != dayList) {
                m_days = dayList;
                emit daysChanged();
            }
            if (analysis) {
                // Before the signals: a reader of the runs may show the newest samples too.
                m_latest = analysis->latest;
                // Runs have no equality of their own: always a new list.
                m_runs = analysis->runs;
                emit runsChanged();
                if (m_notices != analysis->notices) {
                    m_notices = analysis->notices;
                    emit noticesChanged();
                }
            }
        }
    }

    if (ObservedSettings::shared().flag(notificationsKey, false)) {
        // Awaited while m_busy is still set, so two passes cannot work on m_notified at the same
        // time.
        co_await notify();
        if (!self)
            co_return;
    }
    setBusy(false);
}

QCoro::Task<void> InsightsStore::save()
{
    // Before loading has ended m_config may still hold the defaults, and writing them would
    // replace the user's file.
    if (!m_ready) {
        setMessage(stillLoading);
        co_return;
    }
    if (!m_writable) {
        setMessage(readOnly);
        co_return;
    }
    QPointer<InsightsStore> self(this);
    std::optional<QString> failure;
    try {
        // The disk takes the settings by value: an edit made during the write stays in memory and
        // needs another save().
        co_await m_disk->saveConfig(m_config);
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        setMessage(QStringLiteral("Speichern fehlgeschlagen: ") + *failure);
        co_return;
    }
    setMessage(savedMessage);
    co_await refresh();
}

QCoro::Task<void> InsightsStore::saveReport(InsightReport report)
{
    if (!m_writable)
        co_return;
    try {
        // Checked before writing, because the evaluations are read all or none: one invalid entry
        // would make the whole list unreadable at the next load.
        report = report.validated();
    } catch (const std::exception& error) {
        setMessage(failureText(error));
        co_return;
    }
    // With a, b, c stored, saving a new b gives b, a, c: the new one leads, its old version drops
    // out and the others keep their order.
    QList<InsightReport> list{report};
    for (const InsightReport& stored : std::as_const(m_reports)) {
        if (stored.id != report.id)
            list.append(stored);
    }
    QPointer<InsightsStore> self(this);
    std::optional<QString> failure;
    try {
        co_await m_disk->saveReports(list);
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        setMessage(*failure);
        co_return;
    }
    // Assigned only after the write succeeded, so a failed save leaves the shown list equal to the
    // previous one.
    m_reports = list;
    emit reportsChanged();
    setMessage(QStringLiteral("Auswertung dauerhaft gespeichert."));
}

QCoro::Task<void> InsightsStore::notify()
{
    // The key is fixed at the start, so a pass that crosses midnight is booked on the day it
    // began. A new day starts with an empty set, and a notice that still holds is posted again.
    const QString key = notifiedPrefix + Dates::key(m_clock());
    {
        // The INI file gives a one-id list back as that id's text.
        const QVariant stored = Settings::open()->value(key);
        m_notified.clear();
        if (stored.typeId() == QMetaType::QStringList || stored.typeId() == QMetaType::QString)
            for (const QString& id : stored.toStringList())
                m_notified.insert(id);
    }
    QPointer<InsightsStore> self(this);
    // A copy, because m_notices may be replaced while a post is awaited.
    const QList<InsightNotice> notices = m_notices;
    for (const InsightNotice& notice : notices) {
        if (m_notified.contains(notice.id))
            continue;
        std::optional<QString> failure;
        try {
            co_await DesktopNotifications::post(notice.id, notice.title, notice.detail);
        } catch (const std::exception& error) {
            // A notice that failed is not entered in m_notified, so the next refresh tries it
            // again; the remaining ones are still posted.
            failure = failureText(error);
        }
        if (!self)
            co_return;
        if (failure)
            setMessage(QStringLiteral("Mitteilung nicht zustellbar: ") + *failure);
        else
            m_notified.insert(notice.id);
    }
    QStringList ids(m_notified.cbegin(), m_notified.cend());
    // A set has no fixed order; sorting makes the stored list the same for the same ids.
    ids.sort();
    Settings::open()->setValue(key, ids);
}

QCoro::Task<void> InsightsStore::enableNotifications()
{
    QPointer<InsightsStore> self(this);
    std::optional<DesktopNotifications::Permission> answer;
    QString failure;
    try {
        answer = co_await DesktopNotifications::permission();
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    if (!self)
        co_return;
    // No answer means the question itself failed, and the switch keeps its value. A refusal is an
    // answer and turns the switch off.
    if (!answer) {
        setMessage(failure);
        co_return;
    }
    const bool granted = *answer == DesktopNotifications::Permission::granted;
    ObservedSettings::shared().setValue(notificationsKey, granted);
    setMessage(granted ? QStringLiteral("Mitteilungen aktiviert.")
                       : QStringLiteral("Mitteilungen nicht freigegeben."));
}
