#pragma once

#include <optional>

// A plant's or scenario's whole-life figures.
struct PVLifetimeResult
{
    double depreciationPerYear = 0; // straight line, € per year
    double capitalAnnuity = 0;      // investment × capital recovery factor, € per year
    double presentCosts = 0;        // investment, running and replacement costs discounted, €
    double presentEnergy = 0;       // expected generation discounted, kWh; 0 without a first-year figure
    std::optional<double> lcoe;     // € per kWh; absent unless presentEnergy is above 0
};
