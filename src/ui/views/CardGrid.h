#pragma once

#include <QLayout>
#include <QList>

// Cards in as many columns of at least the minimum width as fit (never
// fewer than one, so a narrow window still shows its cards), each card
// stretched to its column, rows as high as their tallest card. The device
// cards of the plug and Matter sources use it.
class CardGrid : public QLayout
{
public:
    static constexpr int defaultColumnWidth = 330;
    static constexpr int defaultSpacing = 16;

    explicit CardGrid(QWidget* parent = nullptr, int minimumColumnWidth = defaultColumnWidth,
                      int spacing = defaultSpacing);
    ~CardGrid() override;

    // How many columns a width holds.
    static int columns(int width, int minimumColumnWidth, int spacing);
    int columnCount(int width) const { return columns(width, m_columnWidth, m_spacing); }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in the rectangle, or only measures when `apply` is false.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_columnWidth;
    int m_spacing;
};
