#pragma once

#include "Page.h"

#include <QList>
#include <QString>
#include <optional>

// What the sidebar remembers and how it filters: the rules behind the page
// list, apart from the widgets.
namespace Navigation {

inline const QString collapsedGroupsKey = QStringLiteral("navigation.collapsedGroups");
inline const QString lastPageKey = QStringLiteral("navigation.lastPage");

// Containment that ignores case and diacritics ("zahler" finds "Zähler").
bool contains(const QString& text, const QString& search);

// The pages of a group the search leaves visible: all of them while the
// search is empty or matches the group's title.
QList<Page> visiblePages(const Page::Group& group, const QString& search);

// The stored titles of collapsed groups, "|" between them, empty parts dropped.
QStringList collapsedGroups(const QString& stored);
// Whether a group shows open: always during a search.
bool isExpanded(const QString& stored, const QString& group, const QString& search);
// The stored text after opening or closing a group: titles sorted, joined by "|".
QString withExpansion(const QString& stored, const QString& group, bool expanded);

// The page to open for the stored last page; a former title is translated,
// anything unknown opens the dashboard.
Page restoredPage(const QString& lastPage);

} // namespace Navigation
