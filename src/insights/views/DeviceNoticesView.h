#pragma once

#include <QScrollArea>

class InsightsStore;
class QLabel;
class QVBoxLayout;
class QWidget;

// The page "Verbrauchshinweise": the current notices with their details, the
// check at once, and the desktop notifications switched on or off.
class DeviceNoticesView : public QScrollArea
{
    Q_OBJECT

public:
    explicit DeviceNoticesView(InsightsStore& store, QWidget* parent = nullptr);

private:
    void showNotices();

    InsightsStore& m_store;
    QLabel* m_message;
    QWidget* m_list;
    QVBoxLayout* m_listColumn;
    QLabel* m_none;
};
