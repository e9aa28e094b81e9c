#pragma once

#include "feeds/EnergyRow.h"
#include "feeds/Resolution.h"

#include <QAbstractTableModel>
#include <QList>

// The lines of the energy data table for a QTableView: display text, colour,
// trailing alignment of the figures and the help of the rest column.
class DataTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    // The rows in the order they are shown.
    void setRows(const QList<EnergyRow>& rows, Resolution resolution);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<EnergyRow> m_rows;
    Resolution m_resolution = Resolution::month;
};
