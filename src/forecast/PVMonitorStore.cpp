/*
 * Feeds the monitor's arithmetic with live data and publishes what comes back. evaluate() copies
 * inputs, forecast and settings on the GUI thread, computes on a worker, then assigns the lists
 * and signals changes once it resumes. When asked to notify, it hands over to send(), which posts
 * from the published findings and records their ids in the settings, so a restart does not repeat
 * them. Both coroutines can outlive the store and check for that after suspending.
 */
#include "PVMonitorStore.h"

#include "FusionForecastStore.h"
#include "core/Dates.h"
#include "platform/AppError.h"
#include "platform/DesktopNotifications.h"
#include "platform/Settings.h"

#include <QJsonDocument>
#include <QPointer>
#include <QtConcurrent>
#include <algorithm>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

namespace {

// Missing, unparsable, incomplete or out-of-range data all end in the default settings.
PVMonitorSettings storedSettings()
{
    const QByteArray bytes = Settings::open()->value(PVMonitorStore::settingsKey).toByteArray();
    if (bytes.isEmpty())
        return {};
    // All or nothing: a stored value is never taken over field by field.
    try {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (!document.isObject())
            return {};
        PVMonitorSettings settings = PVMonitorSettings::fromJson(document.object());
        settings.validated();
        return settings;
    } catch (const std::exception&) {
        return {};
    }
}

// Carries both lists out of the worker together, so the published findings belong to the published
// days.
struct Evaluation
{
    QList<PVMonitorDay> days;
    QList<PVMonitorFinding> findings;
};

} // namespace

// The forecast store is held by reference and must outlive this object. Stored settings are read
// here, so they are in force before the first evaluation.
PVMonitorStore::PVMonitorStore(FusionForecastStore& fusion, Inputs inputs, QObject* parent)
    : QObject(parent), m_fusion(fusion), m_inputs(std::move(inputs)), m_settings(storedSettings())
{
}

// Neither validates nor stores; saveSettings() does both. An evaluation already under way keeps
// the copy it took.
void PVMonitorStore::setSettings(const PVMonitorSettings& settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    emit settingsChanged();
}

void PVMonitorStore::saveSettings()
{
    try {
        // On failure the stored settings stay as they were, while the edited ones remain in force.
        m_settings.validated();
    } catch (const std::exception& error) {
        setMessage(errorText(error));
        return;
    }
    auto settings = Settings::open();
    settings->setValue(settingsKey, QJsonDocument(m_settings.toJson()).toJson(QJsonDocument::Compact));
    settings->sync();
    setMessage(QStringLiteral("Einstellungen gespeichert."));
}

QCoro::Task<void> PVMonitorStore::evaluate(bool notify)
{
    try {
        const PVMonitorInputs inputs = m_inputs();
        if (m_houseKWp != inputs.houseKWp) {
            m_houseKWp = inputs.houseKWp;
            emit houseKWpChanged();
        }
        if (m_studioKWp != inputs.studioKWp) {
            m_studioKWp = inputs.studioKWp;
            emit studioKWpChanged();
        }
        const std::optional<FusionForecast> forecast = m_fusion.feed();
        if (m_forecastAvailable != forecast.has_value()) {
            m_forecastAvailable = forecast.has_value();
            emit forecastAvailableChanged();
        }
        // The old lists are cleared so that no results computed with earlier sizes stay visible.
        // The negated form catches NaN as well.
        if (!(m_houseKWp > 0) || !(m_studioKWp > 0)) {
            setMessage(QStringLiteral(
                "kWp für Haus und Atelier unter Betrieb & Erinnerungen → PV-Planung eintragen."));
            if (!m_days.isEmpty()) {
                m_days.clear();
                emit daysChanged();
            }
            if (!m_findings.isEmpty()) {
                m_findings.clear();
                emit findingsChanged();
            }
            co_return;
        }
        // The current day is still incomplete, so the range ends the day before: on 15 June it
        // covers 16 May to 14 June.
        const QDateTime yesterday = Dates::startOfDay(Dates::day(m_clock()).addDays(-1));
        const PVMonitorSettings settings = m_settings;
        // Turns null if the store is destroyed while the worker runs; no member may be touched
        // after the wait before this is checked.
        QPointer<PVMonitorStore> self(this);
        // The worker captures copies and not the store, so edits on the GUI thread cannot reach
        // it.
        Evaluation result = co_await QtConcurrent::run([inputs, forecast, settings, yesterday] {
            Evaluation evaluation;
            evaluation.days =
                PVMonitorMath::days(inputs.rows, forecast, inputs.houseKWp, inputs.studioKWp, settings,
                                    evaluatedDays, yesterday, inputs.studioCommissioned);
            evaluation.findings = PVMonitorMath::findings(evaluation.days, settings);
            return evaluation;
        });
        if (!self)
            co_return;
        if (m_days != result.days) {
            m_days = std::move(result.days);
            emit daysChanged();
        }
        if (m_findings != result.findings) {
            m_findings = std::move(result.findings);
            emit findingsChanged();
        }
        m_evaluatedAt = m_clock();
        emit evaluatedAtChanged();
        // Read at this moment rather than cached, so a switch flipped during the calculation takes
        // effect. Without a stored value, nothing is posted.
        if (notify && Settings::open()->value(notificationsKey, false).toBool())
            co_await send();
    } catch (const std::exception& error) {
        setMessage(errorText(error));
    }
}

QCoro::Task<void> PVMonitorStore::send()
{
    // One pass at a time, each reading the list when its turn comes, so two
    // overlapping evaluations neither post a finding twice nor drop ids.
    QPointer<PVMonitorStore> self(this);
    const qint64 ticket = m_nextPass++;
    // The signal wakes all waiting passes, so each compares its ticket again. The first pass draws
    // 0 and proceeds at once; a second draws 1 and waits until the served count reaches 1.
    while (self && m_servedPass != ticket)
        co_await qCoro(this, &PVMonitorStore::passTurnPassed);
    if (!self)
        co_return;

    const QString yesterday = Dates::key(Dates::day(m_clock()).addDays(-1));
    // Read only after the turn has come, so it includes the ids the previous pass stored.
    QStringList notified = Settings::open()->value(notifiedKey).toStringList();
    // A copy, because another evaluation may replace the member while a post is awaited.
    const QList<PVMonitorFinding> findings = m_findings;
    for (const PVMonitorFinding& finding : findings) {
        if (finding.day != yesterday || notified.contains(finding.id()))
            continue;
        try {
            co_await DesktopNotifications::post(QStringLiteral("pvmonitor.") + finding.id(),
                                                QStringLiteral("Enlumo · ") + finding.title, finding.detail);
            // Reached only if posting did not throw; a failed finding stays unrecorded and a later
            // pass on the same day tries it again.
            notified.append(finding.id());
        } catch (const std::exception& error) {
            if (self)
                setMessage(QStringLiteral("Mitteilung nicht zustellbar: ") + errorText(error));
        }
        if (!self)
            co_return;
    }
    // Ids begin with the day key, so sorting puts the oldest first and the cut below drops those:
    // of 405 ids the first 5 go.
    std::sort(notified.begin(), notified.end());
    notified.erase(std::unique(notified.begin(), notified.end()), notified.end());
    if (notified.size() > notifiedLimit)
        notified = notified.mid(notified.size() - notifiedLimit);
    auto settings = Settings::open();
    settings->setValue(notifiedKey, notified);
    settings->sync();
    // Advanced after the list is written and before the signal, since the woken passes read both.
    ++m_servedPass;
    emit passTurnPassed();
}

void PVMonitorStore::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged();
}
