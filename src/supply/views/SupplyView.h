#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SupplyStore;

// The page "Lieferantenverträge & Zahlungen": the supply store's action row,
// the daily-fetch switch, the latest published BELIX month, the fetch's
// status lines, the contracts, and the section of advance payments it is
// handed (their store sits above supply). It owns no data; edits change the
// stores in memory and reach the disk through the stores' saves. The page
// that shows it scrolls.
class SupplyView : public QWidget
{
    Q_OBJECT

public:
    // Builds a section of another domain under the given parent.
    using Section = std::function<QWidget*(QWidget* parent)>;

    SupplyView(SupplyStore& supply, const Section& payments, QWidget* parent = nullptr);

    const QSet<QUuid>& expandedContracts() const { return m_expanded; }
    // Whether every contract's form exists: closed ones are built one per
    // turn of the event loop after the page shows.
    bool contractsBuilt() const;

private:
    QWidget* buildActions(QWidget* parent);
    void showStore();
    void showStatus();
    void showConfig();
    QList<QToolButton*> contractToggles() const;
    void showLatestIndex();
    void showPending();
    // Rebuilt only when contracts are added or removed.
    void showContracts();
    void buildNextContract();
    void expandInitially();
    QWidget* buildIndexSeries(QWidget* parent);
    void showIndexLines();
    QWidget* buildWeights(QWidget* parent);
    void showWeights();
    void showReview();

    SupplyStore& m_supply;
    QSet<QUuid> m_expanded;

    QWidget* m_actions;
    QPushButton* m_fetch;
    QCheckBox* m_automatic;
    QWidget* m_latest;
    QVBoxLayout* m_latestColumn;
    QLabel* m_hint;
    QWidget* m_busy;
    QLabel* m_message;
    QWidget* m_pending;
    QVBoxLayout* m_pendingColumn;
    QWidget* m_contracts;
    QVBoxLayout* m_contractsColumn;
    QList<QUuid> m_shownContracts;
    QTimer* m_contractBuilder;

    // The entry fields of the series and weight editors: page state only.
    QString m_month;
    double m_indexValue = 0;
    QString m_indexSource = QStringLiteral("Manuell geprüft");
    QString m_weightMonth = QStringLiteral("2026-10");
    double m_weight = 0;
    QWidget* m_indexLines = nullptr;
    QVBoxLayout* m_indexLinesColumn = nullptr;
    QLineEdit* m_profileSource = nullptr;
    QLineEdit* m_nearZero = nullptr;
    QWidget* m_weightRows = nullptr;
    QVBoxLayout* m_weightRowsColumn = nullptr;
    QStringList m_shownWeights;
    QWidget* m_review = nullptr;
    QVBoxLayout* m_reviewColumn = nullptr;
    bool m_reviewOpen = false;
};
