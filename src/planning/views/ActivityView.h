#pragma once

#include "insights/DeviceSample.h"
#include "planning/ActivityEdit.h"
#include "planning/ActivityEnergy.h"

#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class InsightsStore;
class PlanningStore;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// "Vorgänge": detected device runs taken over, merged and corrected into
// named activity windows kept in the planning configuration, each shown with
// its measured energy, coverage and value at the marginal price of its start
// day. The measured samples are never changed.
class ActivityView : public QWidget
{
    Q_OBJECT

public:
    // What the supply domain lends the valuation, handed in by the page
    // factory: the gross price of one more purchased kWh on a day in € (absent
    // without a contract price), and a way to hear of price changes.
    struct Pricing
    {
        std::function<std::optional<double>(const QString& day)> marginal;
        std::function<void(QObject* context, std::function<void()> changed)> watch;
    };

    ActivityView(PlanningStore& planning, InsightsStore& insights, Pricing pricing,
                 QWidget* parent = nullptr);
    ~ActivityView() override;

    const ActivityEdit& edit() const { return m_edit; }
    const QSet<QString>& selected() const { return m_selected; }
    const QString& note() const { return m_note; }
    // The saved activities as shown: latest start first, equal starts in
    // stored order.
    static QList<ActivityEdit> shownOrder(const QList<ActivityEdit>& stored);
    // Whether the energies of the saved rows are up to date with the samples.
    bool numbersReady() const { return m_index != nullptr; }

    // The energy of one activity over the current samples.
    ActivityEnergy energy(const ActivityEdit& activity) const;

    // Samples of each device, usable and in time order, with their instants.
    struct DeviceSamples
    {
        QList<DeviceSample> samples;
        QList<qint64> msecs;
    };
    using SampleIndex = QHash<QString, DeviceSamples>;
    static SampleIndex indexed(const QList<DeviceSample>& samples);
    // The activity's energy from its device's samples inside the window and
    // one neighbour on either side: the same as over the whole history.
    static ActivityEnergy windowEnergy(const SampleIndex& index, const ActivityEdit& activity);

signals:
    // The saved rows show the energies of the current samples.
    void numbersShown();

private:
    void showEdit();
    void showRuns();
    void showSaved();
    void showNote();
    void indexSamples();
    void setEdit(const ActivityEdit& edit);
    void takeOver(const QString& runId);
    void merge();
    void save();
    void remove(const QUuid& id);

    PlanningStore& m_planning;
    InsightsStore& m_insights;
    Pricing m_pricing;

    ActivityEdit m_edit;
    QSet<QString> m_selected;
    QString m_note;

    std::shared_ptr<const SampleIndex> m_index;
    QFutureWatcher<std::shared_ptr<const SampleIndex>>* m_indexing = nullptr;
    quint64 m_indexRound = 0;
    // Energies by activity, valid for the current index.
    mutable QHash<QString, ActivityEnergy> m_energies;
    mutable QHash<QString, std::optional<double>> m_prices;

    QComboBox* m_device = nullptr;
    QLineEdit* m_title = nullptr;
    QDateTimeEdit* m_start = nullptr;
    QDateTimeEdit* m_end = nullptr;
    QLineEdit* m_noteField = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_runs = nullptr;
    QVBoxLayout* m_runsColumn = nullptr;
    QWidget* m_saved = nullptr;
    QVBoxLayout* m_savedColumn = nullptr;
};
