#pragma once

#include <QDateTime>
#include <QHash>
#include <QScrollArea>
#include <QString>
#include <QTimer>
#include <functional>

class AdaptiveRow;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;
class ShellyDiscovery;
class ShellyHistoryChart;
class ShellyStore;
struct ShellyDevice;

// The page "Shelly-Messgeräte": the network search, the form that connects
// (or renames) a measuring point, and one card per device with a reading
// card and a history chart per channel. Everything shown comes from the
// store; the page keeps only its form, the history span and its search.
// Opening it loads the store once; leaving it ends a running search.
class ShellyView : public QScrollArea
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // The settings key of the address the form starts with.
    static inline const QString testAddressKey = QStringLiteral("shelly.testAddress");
    static inline const QString defaultTestAddress = QStringLiteral("192.168.1.50");
    static constexpr int cardInterval = 15000; // ms between freshness updates

    // clock gives "now" for freshness and the history window.
    explicit ShellyView(ShellyStore& store, QWidget* parent = nullptr, Clock clock = {});
    ~ShellyView() override;

    ShellyDiscovery& discovery() const { return *m_discovery; }
    // 1, 24 or 168.
    int hours() const;

private:
    void buildSearch(QVBoxLayout* column, QWidget* body);
    void buildConnectBox(QVBoxLayout* column, QWidget* body);
    void showFound();
    void showMessage();
    void showControls();
    void scheduleCards();
    void showCards();
    // Takes the charts it can reuse out of `charts`.
    QWidget* deviceCard(const ShellyDevice& device, const QDateTime& now,
                        QHash<QString, ShellyHistoryChart*>& charts, QWidget* parent);
    void connectDevice();

    ShellyStore& m_store;
    Clock m_clock;
    ShellyDiscovery* m_discovery;
    QTimer m_tick;
    QTimer m_pending;

    QPushButton* m_searchButton;
    QLabel* m_searchMessage;
    AdaptiveRow* m_found;
    QLineEdit* m_username;
    QLineEdit* m_password;
    QLineEdit* m_host;
    QLineEdit* m_name;
    QPushButton* m_connectButton;
    QProgressBar* m_busy;
    QLabel* m_storeMessage;
    QComboBox* m_hours;
    QPushButton* m_refreshButton;
    QVBoxLayout* m_cards;
    QFrame* m_emptyState;
};
