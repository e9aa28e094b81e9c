/*
 * Matches sidebar pages against a search text and keeps the collapsed groups as one string of
 * titles. Nothing is held here: the caller passes the stored text in and gets the new text back
 * from withExpansion. Both sides of a match go through folded first.
 */
#include "Navigation.h"

#include <QSet>
#include <algorithm>

namespace {

// Decomposition splits "ä" into "a" and a combining mark, the loop drops the mark, and case
// folding comes last: "Zähler" becomes "zahler".
QString folded(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            result.append(c);
    }
    return result.toCaseFolded();
}

} // namespace

namespace Navigation {

bool contains(const QString& text, const QString& search)
{
    return folded(text).contains(folded(search));
}

QList<Page> visiblePages(const Page::Group& group, const QString& search)
{
    if (search.isEmpty() || contains(group.title, search))
        return group.pages;
    QList<Page> visible;
    for (Page page : group.pages) {
        if (contains(page.rawValue(), search))
            visible.append(page);
    }
    return visible;
}

QStringList collapsedGroups(const QString& stored)
{
    return stored.split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

bool isExpanded(const QString& stored, const QString& group, const QString& search)
{
    return !search.isEmpty() || !collapsedGroups(stored).contains(group);
}

QString withExpansion(const QString& stored, const QString& group, bool expanded)
{
    const QStringList pieces = collapsedGroups(stored);
    // The set drops duplicate titles, so removing a group once is enough to open it. A title must
    // not contain "|", or it would come back in pieces.
    QSet<QString> titles(pieces.begin(), pieces.end());
    if (expanded)
        titles.remove(group);
    else
        titles.insert(group);
    QStringList sorted(titles.begin(), titles.end());
    // Plain code-unit order, whatever the locale.
    std::sort(sorted.begin(), sorted.end());
    return sorted.join(QLatin1Char('|'));
}

Page restoredPage(const QString& lastPage)
{
    // No page carries this title now, so the lookup below would open the dashboard instead.
    if (lastPage == QLatin1String("Jahresprognose"))
        return Page::seasonal;
    return Page::fromRawValue(lastPage).value_or(Page::dashboard);
}

} // namespace Navigation
