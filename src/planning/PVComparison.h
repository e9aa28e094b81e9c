#pragma once

// One year's PV generation from 1 January up to the compared calendar day.
struct PVComparison
{
    int year = 0;
    double house = 0;  // kWh, PV Haus
    double studio = 0; // kWh, PV Atelier
    int houseDays = 0; // rows that carried a house value
    int studioDays = 0;
    int expected = 0; // calendar days in the compared span

    int id() const { return year; }

    bool operator==(const PVComparison&) const = default;
};
