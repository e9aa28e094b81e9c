#pragma once

#include <QScrollArea>
#include <functional>

class PowerServices;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The page "Schnittstellen & Widget": switches, port and token of the read
// API with its status, the widget file's status, how to use both, and the way
// to the Thread page. It shows the store's values and follows every change;
// its only state of its own is whether the token is shown.
class ServicesPage : public QScrollArea
{
    Q_OBJECT

public:
    ServicesPage(PowerServices& service, std::function<void()> openThread, QWidget* parent = nullptr);

private:
    void showService();
    void showPort();
    void takePortText();
    void rotate();

    PowerServices& m_service;
    std::function<void()> m_openThread;
    QCheckBox* m_enabled;
    QCheckBox* m_lan;
    QLineEdit* m_port;
    QLabel* m_status;
    QPushButton* m_rotate;
    QCheckBox* m_showToken;
    QLabel* m_token;
    QLabel* m_example;
    QLabel* m_widgetStatus;
};
