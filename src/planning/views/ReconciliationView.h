#pragma once

#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class FeedStore;
class InsightsStore;
class MeterStore;
class QComboBox;
class QVBoxLayout;

// "Bilanzvergleich": PV generation, meter balance, consumption, wallbox
// charging and device measurements over one period between two manual
// readings, and what none of them explains. Computed on every change; the
// chosen readings and exclusions live only as long as the page.
class ReconciliationView : public QWidget
{
    Q_OBJECT

public:
    // The studio plant's commissioning day the balance assumes, asked anew
    // on every computation.
    using StudioCommissioned = std::function<std::optional<QString>()>;

    ReconciliationView(FeedStore& feeds, MeterStore& meter, InsightsStore& insights,
                       StudioCommissioned studioCommissioned, QWidget* parent = nullptr);

    const QString& from() const { return m_from; }
    const QString& to() const { return m_to; }
    const QSet<QString>& excluded() const { return m_excluded; }

private:
    void showReadings();
    void showToggles();
    void showResult();
    static void fill(QComboBox* picker, const QStringList& days, const QString& chosen);

    FeedStore& m_feeds;
    MeterStore& m_meter;
    InsightsStore& m_insights;
    StudioCommissioned m_studioCommissioned;
    QString m_from;
    QString m_to;
    QSet<QString> m_excluded;

    QComboBox* m_fromPicker;
    QComboBox* m_toPicker;
    QVBoxLayout* m_toggleColumn;
    QWidget* m_toggles = nullptr;
    QVBoxLayout* m_resultColumn;
    QWidget* m_result = nullptr;
};
