#pragma once

// The household's own values, kept in one place. They are an example
// household's: plausible, not researched.
namespace Household {

struct PlantRating
{
    double kWp;             // DC rating
    double inverterLimitKW; // AC limit of the inverter
};

// The confirmed ratings of the two plants.
inline constexpr PlantRating house{9.2, 8.0};
inline constexpr PlantRating studio{1.8, 1.5};

} // namespace Household
