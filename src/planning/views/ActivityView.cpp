/*
 * Runs a form for one activity, a list of detected runs and a list of stored activities with
 * energy, coverage and value. Form input goes straight into m_edit; save puts that into the
 * planning configuration, and the store's configChanged signal redraws the stored list. Device
 * samples are turned into a sorted index per device, on a worker when there are many. Energies are
 * computed from that index on demand and cached until it is replaced, while day prices have a
 * cache of their own.
 */
#include "ActivityView.h"

#include "PlanningRows.h"
#include "core/Dates.h"
#include "insights/InsightMath.h"
#include "insights/InsightsStore.h"
#include "planning/PlanningMath.h"
#include "planning/PlanningStore.h"
#include "planning/PlanningText.h"
#include "platform/PoolRun.h"
#include "ui/views/ErrorText.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <qcoro/qcorotask.h>

using Style::TextStyle;

namespace {

// The heading of the runs list names the same number in its text, so both have to change together.
constexpr qsizetype shownRuns = 100;
// Up to this many samples the index is built at once; more go to a worker.
constexpr qsizetype inlineSamples = 20000;

// The pickers show Brussels wall-clock time whatever the machine's zone: they
// hold it as UTC, which has no gaps of its own.
QDateTime wallClock(const QDateTime& instant)
{
    // An instant of 10:00 UTC in July is 12:00 in Brussels, and the picker then holds 12:00 UTC.
    const QDateTime brussels = Dates::inZone(instant);
    return QDateTime(brussels.date(), brussels.time(), Qt::UTC);
}

QDateTime fromWallClock(const QDateTime& wall)
{
    // The reverse reading: only the date and time of day count, so 12:00 in July becomes 10:00 UTC
    // again.
    return QDateTime(wall.date(), wall.time(), Dates::timeZone()).toUTC();
}

QDateTimeEdit* picker(const QString& title, const QString& name, QWidget* parent)
{
    auto* edit = Style::named(new QDateTimeEdit(parent), name);
    edit->setAccessibleName(title);
    // Matches the UTC values that wallClock returns, so the widget shows them without shifting the
    // hours.
    edit->setTimeSpec(Qt::UTC);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
    edit->setCalendarPopup(true);
    return edit;
}

// The field moves under the new box, which owns it from then on; the caller's pointer stays usable
// for reading and filling it.
QWidget* titled(const QString& title, QWidget* field, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(Style::label(title, TextStyle::body, box));
    field->setParent(box);
    row->addWidget(field);
    return box;
}

// The cache key for one activity's energy. A new device or time span gives a new key, while a
// changed title or note still finds the known result.
QString energyKey(const ActivityEdit& activity)
{
    return activity.id.toString() + QLatin1Char('|') + activity.device + QLatin1Char('|') +
           QString::number(activity.start.toMSecsSinceEpoch()) + QLatin1Char('|') +
           QString::number(activity.end.toMSecsSinceEpoch());
}

} // namespace

// Groups the samples by device and keeps, beside each sample list, its times as plain numbers for
// the binary search in windowEnergy. It touches no member of the view, which lets a worker thread
// run it.
ActivityView::SampleIndex ActivityView::indexed(const QList<DeviceSample>& samples)
{
    QHash<QString, QList<DeviceSample>> byDevice;
    for (const DeviceSample& sample : samples)
        byDevice[sample.device].append(sample);
    SampleIndex index;
    for (auto it = byDevice.cbegin(); it != byDevice.cend(); ++it) {
        DeviceSamples entry;
        entry.samples = InsightMath::samples(it.value());
        entry.msecs.reserve(entry.samples.size());
        // The times come from the list InsightMath::samples returned, not from its input, because
        // windowEnergy applies positions found in msecs to samples.
        for (const DeviceSample& sample : std::as_const(entry.samples))
            entry.msecs.append(sample.date.toMSecsSinceEpoch());
        index.insert(it.key(), entry);
    }
    return index;
}

// Sorts a copy by start, newest first, and leaves the stored order alone. Equal starts keep their
// stored order because the sort is stable.
QList<ActivityEdit> ActivityView::shownOrder(const QList<ActivityEdit>& stored)
{
    QList<ActivityEdit> shown = stored;
    std::stable_sort(shown.begin(), shown.end(),
                     [](const ActivityEdit& a, const ActivityEdit& b) { return a.start > b.start; });
    return shown;
}

// The widgets are built first because the show methods fill them, then the signals are connected,
// and the first fill comes last. Both stores are held by reference and are used by later slots, so
// they have to outlive the view's working life.
ActivityView::ActivityView(PlanningStore& planning, InsightsStore& insights, Pricing pricing, QWidget* parent)
    : QWidget(parent), m_planning(planning), m_insights(insights), m_pricing(std::move(pricing))
{
    setObjectName(QStringLiteral("activityView"));
    setAccessibleName(QStringLiteral("Vorgänge"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    QLabel* heading = Style::label(QStringLiteral("Vorgänge benennen, korrigieren & zusammenfassen"),
                                   TextStyle::largeTitle, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setObjectName(QStringLiteral("activityHeading"));
    column->addWidget(heading);

    m_device = Style::named(new QComboBox(this), QStringLiteral("activityDevice"));
    m_device->setAccessibleName(QStringLiteral("Messgerät"));
    // activated reports only a choice by the user, so refilling the box in showEdit leaves
    // m_edit.device as it is.
    connect(m_device, &QComboBox::activated, this,
            [this](int at) { m_edit.device = m_device->itemData(at).toString(); });
    column->addWidget(titled(QStringLiteral("Messgerät"), m_device, this), 0, Qt::AlignLeft);

    m_title =
        Style::field(QStringLiteral("Name, z. B. Baumwolle 40°"), QStringLiteral("activityTitle"), this);
    m_title->setMinimumWidth(220);
    // textEdited, unlike textChanged, stays silent on setText, so showEdit can fill the field
    // without writing back.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString& text) { m_edit.title = text; });
    m_start = picker(QStringLiteral("Start"), QStringLiteral("activityStart"), this);
    m_end = picker(QStringLiteral("Ende"), QStringLiteral("activityEnd"), this);
    // dateTimeChanged also fires when code sets the value, which is why showEdit blocks the
    // signals of both pickers.
    connect(m_start, &QDateTimeEdit::dateTimeChanged, this,
            [this](const QDateTime& wall) { m_edit.start = fromWallClock(wall); });
    connect(m_end, &QDateTimeEdit::dateTimeChanged, this,
            [this](const QDateTime& wall) { m_edit.end = fromWallClock(wall); });
    column->addWidget(adaptiveRow({m_title, titled(QStringLiteral("Start"), m_start, this),
                                   titled(QStringLiteral("Ende"), m_end, this)},
                                  this));

    m_noteField = Style::field(QStringLiteral("Notiz"), QStringLiteral("activityNote"), this);
    connect(m_noteField, &QLineEdit::textEdited, this, [this](const QString& text) { m_edit.note = text; });
    column->addWidget(m_noteField);

    QPushButton* save =
        Style::button(QStringLiteral("Vorgang speichern"), QStringLiteral("saveActivity"), this);
    connect(save, &QPushButton::clicked, this, &ActivityView::save);
    column->addWidget(save, 0, Qt::AlignLeft);

    m_message = Style::label(QString(), TextStyle::body, this);
    m_message->setObjectName(QStringLiteral("activityMessage"));
    // Error texts can contain characters that would otherwise be taken for markup.
    m_message->setTextFormat(Qt::PlainText);
    Style::setTextColor(m_message, Style::orange());
    column->addWidget(m_message);

    column->addWidget(Style::named(Style::label(QStringLiteral("Automatisch erkannte Vorgänge · zuletzt 100"),
                                                TextStyle::headline, this),
                                   QStringLiteral("runsHeading")));
    m_runs = new QWidget(this);
    m_runs->setObjectName(QStringLiteral("activityRuns"));
    m_runsColumn = new QVBoxLayout(m_runs);
    m_runsColumn->setContentsMargins(0, 0, 0, 0);
    m_runsColumn->setSpacing(4);
    column->addWidget(m_runs);
    QPushButton* mergeButton = Style::button(QStringLiteral("Auswahl zu einem Vorgang zusammenfassen"),
                                             QStringLiteral("mergeRuns"), this);
    connect(mergeButton, &QPushButton::clicked, this, &ActivityView::merge);
    column->addWidget(mergeButton, 0, Qt::AlignLeft);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    column->addWidget(
        Style::named(Style::label(QStringLiteral("Gespeicherte Vorgänge"), TextStyle::headline, this),
                     QStringLiteral("savedHeading")));
    m_saved = new QWidget(this);
    m_saved->setObjectName(QStringLiteral("savedActivities"));
    m_savedColumn = new QVBoxLayout(m_saved);
    m_savedColumn->setContentsMargins(0, 0, 0, 0);
    m_savedColumn->setSpacing(8);
    column->addWidget(m_saved);

    column->addWidget(Style::named(
        Style::label(
            QStringLiteral("Messwerte bleiben unverändert. Energie wird aus den beobachteten Segmenten "
                           "innerhalb der korrigierten Zeitspanne neu berechnet. Überlappende "
                           "gespeicherte Vorgänge dürfen nicht addiert werden. Der Kostenvergleich "
                           "bewertet Energie zum Bezugspreis; tatsächlicher PV-Anteil ist unbekannt."),
            TextStyle::caption, this),
        QStringLiteral("activityCaption")));
    column->addStretch(1);

    m_indexing = new QFutureWatcher<std::shared_ptr<const SampleIndex>>(this);
    // If samples were indexed inline after a worker had started, m_indexRound has moved on while
    // the property still has the worker's round. The late result is then older than the current
    // index and is dropped.
    connect(m_indexing, &QFutureWatcherBase::finished, this, [this] {
        const auto round = m_indexing->property("round").toULongLong();
        if (round != m_indexRound)
            return;
        // The energies in the cache were computed from the old index, so they go before showSaved
        // asks for new ones.
        releaseInPool(std::exchange(m_index, m_indexing->result()));
        m_energies.clear();
        showSaved();
    });

    connect(&planning, &PlanningStore::configChanged, this, &ActivityView::showSaved);
    connect(&insights, &InsightsStore::configChanged, this, &ActivityView::showEdit);
    connect(&insights, &InsightsStore::runsChanged, this, &ActivityView::showRuns);
    connect(&insights, &InsightsStore::samplesChanged, this, &ActivityView::indexSamples);
    // The cached day prices are dropped only when this watch reports a change; without a watch
    // they stay as first read.
    if (m_pricing.watch)
        m_pricing.watch(this, [this] {
            m_prices.clear();
            showSaved();
        });

    showEdit();
    showNote();
    showRuns();
    // Without numbers until the samples are indexed.
    showSaved();
    // Comes last because a small set is indexed within this very call and redraws the stored list.
    indexSamples();
}

// Replaces the whole form, including input not yet saved. Nothing is stored until save runs.
void ActivityView::setEdit(const ActivityEdit& edit)
{
    m_edit = edit;
    showEdit();
}

// Copies m_edit into the widgets, without any of them writing back. It also runs when the insights
// configuration changes, so renamed or new devices appear while the current input stays.
void ActivityView::showEdit()
{
    {
        const QSignalBlocker quiet(m_device);
        m_device->clear();
        m_device->addItem(QStringLiteral("Gerät wählen"), QString());
        for (const DeviceProfile& profile : m_insights.config().profiles)
            m_device->addItem(profile.name, profile.id);
        // An empty device finds the placeholder entry. A device without a profile gives -1, so the
        // box shows no choice although m_edit keeps the id.
        m_device->setCurrentIndex(m_device->findData(m_edit.device));
    }
    m_title->setText(m_edit.title);
    m_noteField->setText(m_edit.note);
    const QSignalBlocker quietStart(m_start);
    const QSignalBlocker quietEnd(m_end);
    m_start->setDateTime(wallClock(m_edit.start));
    m_end->setDateTime(wallClock(m_edit.end));
}

void ActivityView::showNote()
{
    m_message->setText(m_note);
    m_message->setVisible(!m_note.isEmpty());
}

// Rebuilds the rows for the first 100 runs in the store's order. The ticks live in m_selected
// under the run ids, not in the widgets, so they survive a rebuild.
void ActivityView::showRuns()
{
    Style::clearLater(m_runsColumn);
    const QList<DeviceRun>& runs = m_insights.runs();
    for (qsizetype i = 0; i < std::min(runs.size(), shownRuns); ++i) {
        const DeviceRun& run = runs[i];
        const QString id = run.id();
        auto* toggle = Style::toggle(run.device + QStringLiteral(" · ") + Dates::shortDateTime(run.start) +
                                         QStringLiteral(" · ") + PlanningText::n(run.kWh) +
                                         QStringLiteral(" kWh · ") + run.status,
                                     QStringLiteral("runToggle"), m_runs);
        toggle->setAccessibleName(toggle->text());
        toggle->setProperty("runId", id);
        // Set before toggled is connected, so restoring a tick does not run the handler.
        toggle->setChecked(m_selected.contains(id));
        connect(toggle, &QCheckBox::toggled, this, [this, id](bool on) {
            if (on)
                m_selected.insert(id);
            else
                m_selected.remove(id);
        });
        QPushButton* take = Style::button(QStringLiteral("Bearbeiten"), QStringLiteral("takeRun"), m_runs);
        take->setAccessibleName(QStringLiteral("Bearbeiten: ") + toggle->text());
        // Only the id is kept, and takeOver looks the run up at the click, because the store's
        // list may have changed since the row was drawn.
        connect(take, &QPushButton::clicked, this, [this, id] { takeOver(id); });
        QWidget* row = adaptiveRow({toggle, take}, m_runs);
        row->setObjectName(QStringLiteral("runRow"));
        m_runsColumn->addWidget(row);
    }
}

// Fills the form from a detected run and gives it a general title. When the id no longer exists,
// the form stays as it was.
void ActivityView::takeOver(const QString& runId)
{
    for (const DeviceRun& run : m_insights.runs()) {
        if (run.id() != runId)
            continue;
        ActivityEdit edit;
        edit.device = run.device;
        edit.start = run.start;
        edit.end = run.end;
        edit.title = QStringLiteral("Vorgang");
        setEdit(edit);
        return;
    }
}

// Spans one activity from the earliest start to the latest end of the ticked runs. Runs of 10:00
// to 10:40 and 11:00 to 11:30 give 10:00 to 11:30, pause included. Ticked ids that the store no
// longer lists are ignored.
void ActivityView::merge()
{
    QList<DeviceRun> chosen;
    QSet<QString> devices;
    for (const DeviceRun& run : m_insights.runs()) {
        if (m_selected.contains(run.id())) {
            chosen.append(run);
            devices.insert(run.device);
        }
    }
    // Covers both no selection (0 devices) and a mixed one (2 or more). Past this point chosen has
    // at least one run, which constFirst needs.
    if (devices.size() != 1) {
        m_note = QStringLiteral("Bitte Vorgänge desselben Messgeräts auswählen.");
        showNote();
        return;
    }
    // The first met wins among equal starts.
    const DeviceRun* earliest = &chosen.constFirst();
    QDateTime end = earliest->end;
    // chosen is not altered from here on, so earliest keeps pointing into it.
    for (const DeviceRun& run : std::as_const(chosen)) {
        if (run.start < earliest->start)
            earliest = &run;
        // The latest end need not belong to the latest start: 10:00 to 12:00 with 10:30 to 11:00
        // ends at 12:00.
        end = std::max(end, run.end);
    }
    ActivityEdit edit;
    edit.device = earliest->device;
    edit.start = earliest->start;
    edit.end = end;
    edit.title = QStringLiteral("Zusammengefasster Vorgang");
    setEdit(edit);
    m_note = QStringLiteral("Zeitspanne oben prüfen und speichern.");
    showNote();
}

void ActivityView::save()
{
    // The whole configuration is checked: an invalid record elsewhere blocks this save too.
    PlanningConfig config = m_planning.config();
    const QUuid id = m_edit.id;
    // An edit opened from the stored list carries the id of its record, which is removed here and
    // replaced by the append. With an unknown id nothing is removed and the activity is added.
    config.activities.removeIf([&](const ActivityEdit& activity) { return activity.id == id; });
    config.activities.append(m_edit);
    try {
        // Throws before setConfig is reached, so a refused save leaves the store unchanged and the
        // input in the form.
        config.validated();
    } catch (const std::exception& error) {
        m_note = errorText(error);
        showNote();
        return;
    }
    m_planning.setConfig(config);
    // The store is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // while captures would vanish with this lambda when save returns during the wait. The QPointer
    // turns null if the store is destroyed before the check.
    auto saving = [](QPointer<PlanningStore> store) -> QCoro::Task<bool> {
        if (!store)
            co_return false;
        co_return co_await store->save();
    };
    // Only a save that wrote empties the form: otherwise the activity lives in
    // memory only, and the store's message says why.
    QCoro::connect(saving(QPointer<PlanningStore>(&m_planning)), this, [this](bool wrote) {
        if (wrote)
            setEdit(ActivityEdit());
    });
}

// Takes the record out and starts writing the store. Unlike save it validates nothing, so an
// invalid record elsewhere does not make this method refuse.
void ActivityView::remove(const QUuid& id)
{
    PlanningConfig config = m_planning.config();
    config.activities.removeIf([&](const ActivityEdit& activity) { return activity.id == id; });
    m_planning.setConfig(config);
    auto saving = [](QPointer<PlanningStore> store) -> QCoro::Task<void> {
        if (store)
            co_await store->save();
    };
    // The result needs no handling here, hence the empty callback.
    QCoro::connect(saving(QPointer<PlanningStore>(&m_planning)), this, [] {});
}

// Rebuilds the index after a change of the samples. The round rises on both paths, so an inline
// build also overtakes a worker that is still running.
void ActivityView::indexSamples()
{
    const QList<DeviceSample> samples = m_insights.samples();
    const quint64 round = ++m_indexRound;
    if (samples.size() <= inlineSamples) {
        m_index = std::make_shared<const SampleIndex>(indexed(samples));
        m_energies.clear();
        showSaved();
        return;
    }
    // A year of minutes of several devices: grouped and sorted off the GUI thread.
    m_indexing->setProperty("round", QVariant::fromValue(round));
    // Keeps the replaced future alive past setFuture, so that its result is released in the pool
    // instead of inside that call on this thread.
    QFuture<std::shared_ptr<const SampleIndex>> previous = m_indexing->future();
    // The worker gets its own list and no pointer to the view, so it can go on after the view is
    // gone.
    m_indexing->setFuture(QtConcurrent::run([samples]() {
        return std::shared_ptr<const SampleIndex>(std::make_shared<SampleIndex>(indexed(samples)));
    }));
    releaseInPool(std::move(previous));
}

ActivityView::~ActivityView()
{
    // The index holds a copy of every sample: it is freed on a pool thread.
    QFuture<std::shared_ptr<const SampleIndex>> last = m_indexing->future();
    // The future is taken out beforehand. Deleting the watcher then ends its finished signal and
    // its hold on the result, before the members that the handler uses are destroyed.
    delete m_indexing;
    m_indexing = nullptr;
    releaseInPool(std::make_pair(std::move(last), std::move(m_index)));
}

// Cuts the samples around the activity's window by binary search, so PlanningMath::activity does
// not have to walk the device's whole history. It needs msecs in ascending order.
ActivityEnergy ActivityView::windowEnergy(const SampleIndex& index, const ActivityEdit& activity)
{
    const auto found = index.constFind(activity.device);
    if (found == index.cend() || !activity.start.isValid() || !activity.end.isValid())
        return {};
    const QList<qint64>& msecs = found->msecs;
    qsizetype first =
        std::lower_bound(msecs.cbegin(), msecs.cend(), activity.start.toMSecsSinceEpoch()) - msecs.cbegin();
    qsizetype last =
        std::upper_bound(msecs.cbegin(), msecs.cend(), activity.end.toMSecsSinceEpoch()) - msecs.cbegin();
    // One more sample on either side keeps the segments that cross the window's edges. With
    // samples at minutes 0, 10, 20 and 30 and a window from 12 to 18, both searches give 2, and
    // the widened range 1 to 3 holds the samples at 10 and 20.
    first = std::max<qsizetype>(0, first - 1);
    last = std::min<qsizetype>(msecs.size(), last + 1);
    // Reached with an empty list, or when the end lies far enough before the start for the
    // positions to cross.
    if (last <= first)
        return {};
    return PlanningMath::activity(activity, found->samples.mid(first, last - first));
}

// Answers from the cache when it can. An entry holds only for the current index, so code that
// replaces m_index has to clear m_energies as well.
ActivityEnergy ActivityView::energy(const ActivityEdit& activity) const
{
    if (!m_index)
        return {};
    const QString key = energyKey(activity);
    if (const auto known = m_energies.constFind(key); known != m_energies.cend())
        return *known;
    const ActivityEnergy result = windowEnergy(*m_index, activity);
    m_energies.insert(key, result);
    return result;
}

// Rebuilds the stored list, newest first. Until an index exists, energy, coverage and value are
// passed on as missing, not as 0, so that unknown stays distinct from nothing measured.
void ActivityView::showSaved()
{
    Style::clearLater(m_savedColumn);
    for (const ActivityEdit& activity : shownOrder(m_planning.config().activities)) {
        const std::optional<ActivityEnergy> measured =
            m_index ? std::optional<ActivityEnergy>(energy(activity)) : std::nullopt;
        const double window = double(activity.start.msecsTo(activity.end)) / 1000;
        std::optional<double> coverage;
        // 1800 measured seconds in a window of 3600 give 50 percent. An empty or reversed window
        // gives 0 instead of a division by zero.
        if (measured)
            coverage = window > 0 ? measured->seconds / window * 100 : 0.0;
        const QString day = Dates::key(activity.start);
        // A missing price is remembered too, so a day without one is asked for once, not at each
        // redraw.
        if (!m_prices.contains(day))
            m_prices.insert(day, m_pricing.marginal ? m_pricing.marginal(day) : std::nullopt);
        const std::optional<double> price = m_prices.value(day);
        std::optional<double> value;
        // 1.2 kWh at a price of 0.30 gives 0.36. The whole energy takes the price of the start
        // day, even when the activity runs past midnight.
        if (price && measured)
            value = measured->kWh * *price;

        auto* texts = new QWidget(m_saved);
        texts->setMinimumWidth(440);
        auto* textColumn = new QVBoxLayout(texts);
        textColumn->setContentsMargins(0, 0, 0, 0);
        textColumn->setSpacing(2);
        QLabel* title = Style::label(activity.title, TextStyle::headline, texts);
        title->setObjectName(QStringLiteral("savedTitle"));
        // Title and note are free text from the form and are shown literally, without markup.
        title->setTextFormat(Qt::PlainText);
        textColumn->addWidget(title);
        QLabel* numbers = Style::label(
            Dates::shortDateTime(activity.start) + QStringLiteral(" – ") +
                Dates::shortDateTime(activity.end) + QStringLiteral(" · ") +
                PlanningText::n(measured ? std::optional(measured->kWh) : std::nullopt) +
                QStringLiteral(" kWh · ") + PlanningText::n(coverage) + QStringLiteral(" % Abdeckung"),
            TextStyle::body, texts);
        numbers->setObjectName(QStringLiteral("savedNumbers"));
        numbers->setTextFormat(Qt::PlainText);
        textColumn->addWidget(numbers);
        QLabel* valuation = Style::label(QStringLiteral("Bewertung zum Grenzpreis am Start: ") +
                                             PlanningText::n(value) + QStringLiteral(" € · ") + activity.note,
                                         TextStyle::caption, texts);
        valuation->setObjectName(QStringLiteral("savedValue"));
        valuation->setTextFormat(Qt::PlainText);
        textColumn->addWidget(valuation);

        // The loop runs over a temporary list that is gone when a button is clicked, so the
        // handlers take their own copy of the activity and of its id. The copy includes the id,
        // which makes a later save replace this record.
        const ActivityEdit copy = activity;
        QPushButton* edit =
            Style::button(QStringLiteral("Bearbeiten"), QStringLiteral("editActivity"), m_saved);
        edit->setAccessibleName(QStringLiteral("Bearbeiten: ") + activity.title);
        connect(edit, &QPushButton::clicked, this, [this, copy] { setEdit(copy); });
        QPushButton* remove =
            Style::button(QStringLiteral("Entfernen"), QStringLiteral("removeActivity"), m_saved);
        remove->setAccessibleName(QStringLiteral("Entfernen: ") + activity.title);
        const QUuid id = activity.id;
        connect(remove, &QPushButton::clicked, this, [this, id] { this->remove(id); });
        QWidget* row = adaptiveRow({texts, edit, remove}, m_saved);
        row->setObjectName(QStringLiteral("savedRow"));
        m_savedColumn->addWidget(row);
    }
    // Not sent for the first drawing without an index, so a listener hears of it only once
    // energies have been filled in.
    if (m_index)
        emit numbersShown();
}
