#pragma once

#include "AnnualCOCITER.h"
#include "HistoricalCOCITER.h"
#include "PVInvestment.h"
#include "PVPersonalTariff.h"
#include "platform/RunOnce.h"
#include "platform/SerialExecutor.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class SupplyDisk;

// The economics settings of both plants, the personal tariff cards and the
// two tariff references from the start data. GUI thread only; operations
// never throw and report through message() and historyMessage().
class PVInvestmentStore : public QObject
{
    Q_OBJECT

public:
    static inline const QString plantsFile = QStringLiteral("pv-investments.json");
    static inline const QString personalFile = QStringLiteral("pv-personal-tariffs.json");
    static inline const QString historicalFile = QStringLiteral("historical-cociter.json");
    static inline const QString annualFile = QStringLiteral("annual-cociter.json");
    static inline const QString initialMessage =
        QStringLiteral("Inbetriebnahmedaten sind vorbelegt aus der Datenabdeckung; bitte prüfen.");

    // Over the data folder; `startData` holds the two references.
    explicit PVInvestmentStore(const QString& directory, QString startData = QStringLiteral(":/Startdaten"),
                               QObject* parent = nullptr);
    ~PVInvestmentStore() override;

    // "house", then "studio", commissioned on the household's days.
    static QList<PVInvestment> seedPlants();

    const QList<PVInvestment>& plants() const { return m_plants; }
    void setPlants(const QList<PVInvestment>& plants);
    const QList<PVPersonalTariff>& personal() const { return m_personal; }
    void setPersonal(const QList<PVPersonalTariff>& personal);
    const std::optional<HistoricalCOCITER>& historical() const { return m_historical; }
    const std::optional<AnnualCOCITER>& annual() const { return m_annual; }
    const QString& message() const { return m_message; }
    const QString& historyMessage() const { return m_historyMessage; }
    bool writable() const { return m_writable; }
    // Set when the start-up load has ended, however it ended.
    bool loaded() const { return m_loaded; }

    // The one load of a launch; a call while it runs waits for it.
    QCoro::Task<void> load();
    // Writes the cards, then the plants. Does nothing before the load has
    // ended or once a stored file failed to read.
    QCoro::Task<void> save();

signals:
    void plantsChanged();
    void personalChanged();
    void historicalChanged();
    void annualChanged();
    void messageChanged();
    void historyMessageChanged();
    void writableChanged();
    void loadedChanged();

private:
    void setMessage(const QString& message);
    void setHistoryMessage(const QString& message);
    void setWritable(bool writable);
    QCoro::Task<void> loadOnce();
    QCoro::Task<void> loadReferences();
    QCoro::Task<void> loadPersonal();
    QCoro::Task<void> loadPlants();

    const QString m_directory;
    const QString m_startData;
    std::unique_ptr<SupplyDisk> m_disk;
    SerialExecutor m_executor;

    QList<PVInvestment> m_plants;
    QList<PVPersonalTariff> m_personal;
    std::optional<HistoricalCOCITER> m_historical;
    std::optional<AnnualCOCITER> m_annual;
    QString m_message = initialMessage;
    QString m_historyMessage;
    bool m_writable = true;
    bool m_loaded = false;
    RunOnce m_load;
};
