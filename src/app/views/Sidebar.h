#pragma once

#include "app/Page.h"

#include <QHash>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The page list of the main window: a title, a search field, the six page
// groups as collapsible sections, and a footer. Which groups are collapsed
// is kept in the settings, so it survives restarts.
class Sidebar : public QWidget
{
    Q_OBJECT

public:
    explicit Sidebar(QWidget* parent = nullptr);

    // The width the window gives the sidebar at first: 235, or more, up to
    // the widest it may be, where this desktop's font needs more for a page
    // title beside its symbol and the list's scroll bar.
    int idealWidth() const;

    // Selects the page's row without announcing a choice; none clears it.
    void setPage(std::optional<Page> page);
    std::optional<Page> page() const { return m_page; }

    QString search() const;
    void setSearch(const QString& text);
    void focusSearch();

    // Whether a group shows open; setting it is what a click on the group does.
    bool isExpanded(const QString& group) const;
    void setExpanded(const QString& group, bool expanded);

signals:
    void pageChosen(Page page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFilter();
    void remember(QTreeWidgetItem* groupItem, bool expanded);

    QLineEdit* m_search;
    QToolButton* m_clear;
    QTreeWidget* m_list;
    QLabel* m_noMatch;
    QHash<QString, QTreeWidgetItem*> m_groups;
    QHash<Page, QTreeWidgetItem*> m_rows;
    std::optional<Page> m_page;
    // Set while the list changes by our own hand, not by the user's.
    bool m_applying = false;
    // Set while the page the user chose in the list is announced.
    bool m_choosing = false;
    // Set while the chosen row waits for the list's first show to be scrolled to.
    bool m_scrollOnShow = false;
};
