/*
 * Serves a flat, read-only table from a stored copy of the rows and formats a cell only when the
 * view asks for it. data() builds the cell anew through DataTable::cell() for text, colour and
 * tooltip and picks the one member it needs. Rows and resolution are replaced together, because
 * the period labels depend on both.
 */
#include "DataTableModel.h"

#include "DataTable.h"

#include <QGuiApplication>
#include <QPalette>

void DataTableModel::setRows(const QList<EnergyRow>& rows, Resolution resolution)
{
    // The reset encloses both assignments, so views drop their old indexes and do not read new
    // rows with the old resolution.
    beginResetModel();
    m_rows = rows;
    m_resolution = resolution;
    endResetModel();
}

int DataTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and the cells of a table have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DataTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(DataTable::columns().size());
}

QVariant DataTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const DataTable::Column& column = DataTable::columns().at(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return DataTable::cell(m_rows[index.row()], index.column(), m_resolution).text;
    case Qt::ForegroundRole: {
        // Leaves the period column in the view's own text colour; its cell carries an invalid
        // QColor that must not become a brush.
        if (!column.numeric)
            return {};
        const auto color = DataTable::cell(m_rows[index.row()], index.column(), m_resolution).color;
        return color ? QBrush(*color) : QBrush(QGuiApplication::palette().color(QPalette::PlaceholderText));
    }
    case Qt::TextAlignmentRole:
        return column.numeric ? int(Qt::AlignRight | Qt::AlignVCenter)
                              : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ToolTipRole: {
        const QString help = DataTable::cell(m_rows[index.row()], index.column(), m_resolution).toolTip;
        return help.isEmpty() ? QVariant() : QVariant(help);
    }
    }
    return {};
}

QVariant DataTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The range check has to come before at(), which requires a valid position.
    if (orientation != Qt::Horizontal || section < 0 || section >= DataTable::columns().size())
        return {};
    if (role == Qt::DisplayRole)
        return DataTable::columns().at(section).title;
    if (role == Qt::TextAlignmentRole && DataTable::columns().at(section).numeric)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}
