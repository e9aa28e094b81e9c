#pragma once

#include "PageFactory.h"
#include "app/Page.h"
#include "platform/SerialExecutor.h"

#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class EnergyStore;
class OverviewState;
class QLabel;
class QVBoxLayout;
class Sidebar;
struct SourceState;

// The main window's content: the sidebar with the 38 pages beside the
// selected page, the frame that the overview, the table, the sources and the
// meter pages share, and the banners along the bottom. It carries out the
// store's navigation requests once and clears them, remembers the last page,
// asks for a backup when meter readings change and exports the table.
class ContentView : public QWidget
{
    Q_OBJECT

public:
    // dataDirectory: where the address editor writes (the application's data folder when empty).
    explicit ContentView(EnergyStore& store, QWidget* parent = nullptr,
                         const QString& dataDirectory = QString());
    ~ContentView() override;

    std::optional<Page> page() const { return m_page; }
    // Shows the page (none: the overview under its own title) and remembers it.
    void setPage(std::optional<Page> page);

    Sidebar* sidebar() const { return m_sidebar; }
    OverviewState& overview() const { return *m_overview; }
    // Built on first request: the window shows before its first page exists.
    QWidget* currentPage() const;

    // What the window does when it comes on screen: restore the last page.
    void appear();
    // Opens the save dialog for the table's CSV; a running export is not doubled.
    void requestExport();
    bool exporting() const { return m_exportDialog != nullptr; }
    // The message of the last failed table export, shown in a banner.
    std::optional<QString> exportError() const;

    // The warning about feeds that are not up to date: a non-retired feed
    // shows cached data, or has no reading while no refresh runs.
    static bool showsSourceWarning(const QList<SourceState>& states, bool loading);

protected:
    void showEvent(QShowEvent* event) override;

private:
    static constexpr int retiredPageDelay = 150; // ms

    void handleNavigationRequest(const std::optional<QString>& request);
    void showPage();
    QWidget* buildFrame(std::optional<Page> page);
    void exportTo(const QString& path);
    void updateBanners();

    EnergyStore& m_store;
    OverviewState* m_overview;
    PageContext m_context;
    Sidebar* m_sidebar;
    QVBoxLayout* m_detailLayout;
    QWidget* m_current = nullptr;
    // Holds replaced pages, outside the window, until they are deleted.
    std::unique_ptr<QWidget> m_retired = std::make_unique<QWidget>();
    std::optional<Page> m_page = Page::dashboard;
    std::optional<QString> m_appLocationMessage;
    bool m_locationRead = false;

    QWidget* m_savingBanner;
    QLabel* m_exportErrorBanner;
    QLabel* m_locationBanner;
    QLabel* m_startupBanner;
    QPointer<QFileDialog> m_exportDialog;
    SerialExecutor m_disk;
};
