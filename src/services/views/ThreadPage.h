#pragma once

#include <QScrollArea>
#include <QString>
#include <functional>

class PowerServices;
class QLabel;
class QVBoxLayout;

// The page "Thread": the border routers announced on the network, the Apple
// TV noted in the connection settings and the steps for sharing a Matter
// device with this application. Opening it starts no search; a search keeps
// running after the page is left.
class ThreadPage : public QScrollArea
{
    Q_OBJECT

public:
    // matterStatus is the Matter controller's status when the page is built.
    ThreadPage(PowerServices& service, QString matterStatus, std::function<void()> openMatter,
               QWidget* parent = nullptr);

protected:
    // The Apple TV's details are read again each time the page is shown.
    void showEvent(QShowEvent* event) override;

private:
    void showRouters();
    void showAppleTV();

    PowerServices& m_service;
    std::function<void()> m_openMatter;
    QLabel* m_status;
    QVBoxLayout* m_routers;
    QLabel* m_appleTVName;
    QLabel* m_appleTVAddress;
};
