#pragma once

#include "CollectorConnections.h"

#include <QScrollArea>
#include <QString>
#include <optional>

class CollectorChart;
class CollectorSourceEditor;
class CollectorStore;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class QWidget;
struct CollectorSource;

// The page "Pi-Erfassung & MQTT": the connection to the household's
// collector, the sources it polls with their editor, the newest value of
// every measuring point with one point's history, the MQTT notes and the
// upkeep of the history database. Everything shown comes from the store and
// every action is one store operation; the page keeps only the editor's form
// and the chosen measuring point. Without device stores there is no import.
class CollectorView : public QScrollArea
{
    Q_OBJECT

public:
    explicit CollectorView(CollectorStore& store, std::optional<CollectorDeviceStores> devices = std::nullopt,
                           QWidget* parent = nullptr);

    CollectorSourceEditor& editor() const { return *m_editor; }
    // The measurement id the chart shows; empty for the first point.
    const QString& selected() const { return m_selected; }
    // Absent while there are no records.
    CollectorChart* chart() const { return m_chart; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* connectionSection(QWidget* body);
    QWidget* sourcesSection(QWidget* body);
    QWidget* pointsSection(QWidget* body);
    QWidget* mqttSection(QWidget* body);
    QWidget* storageSection(QWidget* body);

    void showConfiguration();
    void showMessages();
    void showSources();
    QWidget* sourceRow(const CollectorSource& source, QWidget* parent);
    void showPoints();
    void showControls();

    CollectorStore& m_store;
    std::optional<CollectorDeviceStores> m_devices;
    QString m_selected;

    QLineEdit* m_host;
    QSpinBox* m_port;
    QLineEdit* m_token;
    QLineEdit* m_fingerprint;
    QPushButton* m_connectButton;
    QPushButton* m_syncButton;
    QPushButton* m_pauseButton;
    QProgressBar* m_busy;
    QLabel* m_message;
    QPushButton* m_importButton = nullptr;
    QWidget* m_sources;
    QVBoxLayout* m_sourceRows;
    CollectorSourceEditor* m_editor;
    QWidget* m_points;
    QVBoxLayout* m_pointRows;
    CollectorChart* m_chart = nullptr;
    QLabel* m_mqtt;
    QLabel* m_storageMessage;
};
