#pragma once

#include <QScrollArea>

class ActionRow;
class DirigeraStore;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;
struct DirigeraMeter;

// The page "IKEA DIRIGERA": the hub's address, the certificate check and
// trust, pairing, the manual read, the background switch, the status line
// and one box per meter. Everything shown follows the store; every button
// starts one store operation, which runs to its end even when the page goes.
// The switch is the setting "hub.automatic" itself.
class DirigeraView : public QScrollArea
{
    Q_OBJECT

public:
    explicit DirigeraView(DirigeraStore& hub, QWidget* parent = nullptr);

    // "%.1f W" and "%.3f kWh gesamt" with a decimal point and no grouping,
    // whatever the application's locale.
    static QString powerText(const DirigeraMeter& meter);
    static QString energyText(const DirigeraMeter& meter);

private:
    void showHost();
    void showControls();
    void showAutomatic();
    void showMeters();
    QWidget* meterBox(const DirigeraMeter& meter, QWidget* parent);

    DirigeraStore& m_hub;
    QLineEdit* m_host;
    QWidget* m_certificateRow;
    QPushButton* m_probeButton;
    QPushButton* m_trustButton;
    QLabel* m_fingerprint;
    QWidget* m_pairingRow;
    QPushButton* m_beginButton;
    QPushButton* m_finishButton;
    QPushButton* m_refreshButton;
    ActionRow* m_automatic;
    QLabel* m_message;
    QProgressBar* m_busy;
    QVBoxLayout* m_meters;
};
