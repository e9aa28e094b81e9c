#pragma once

#include <QDateTime>
#include <QFileDialog>
#include <QScrollArea>
#include <functional>

class CsvExport;
class MatterCards;
class MatterStore;
class QCheckBox;

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The Matter page: the root certificates and the controller, pairing a
// device shared from Apple Home with the user's consent, the stored devices
// with their measuring points, and the CSV export of the latest values.
class MatterView : public QScrollArea
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    explicit MatterView(MatterStore& store, QWidget* parent = nullptr, Clock clock = {});

    QFileDialog* exportDialog() const;
    // The proposed export name at this moment.
    QString exportName() const;
    // Writes the export to the path, as the dialog does when the user picks it.
    void exportTo(const QString& path);

private:
    void update();
    void updateNodes();
    void pair();
    void setExportMessage(const QString& message);

    MatterStore& m_store;
    Clock m_clock;
    QPushButton* m_loadTrust;
    QPushButton* m_start;
    QPushButton* m_stop;
    QProgressBar* m_controllerBusy;
    QLabel* m_trustLine;
    QLineEdit* m_name;
    QLineEdit* m_code;
    QCheckBox* m_confirmed;
    QPushButton* m_pair;
    QProgressBar* m_pairingBusy;
    QPushButton* m_cancel;
    QLabel* m_status;
    QLabel* m_error;
    QPushButton* m_reconnect;
    QPushButton* m_export;
    QLabel* m_noNodes;
    QVBoxLayout* m_nodes;
    QLabel* m_exportLine;
    CsvExport* m_csv;
};
