/*
 * Solves each cell's hourly surface energy balance for a ground temperature and turns it into
 * potential and actual evapotranspiration rates. evapo_trans gathers each cell's air from the
 * station record or the per-cell grids. It builds the cell's shortwave from the hour's sun and the
 * cell's slope, or takes R_short and R_long already computed. It then runs ground_temp_iteration,
 * whose Newton steps each call ground_energy. The balance feeds penman_monteith,
 * penman_radiation_only without wind, or the bulk-transfer evaporation E directly. The ground
 * temperature persists in hydromet_state and is seeded only on the first call, so calls must come
 * hour after hour.
 */
#include "hydromet/evapotranspiration.h"

#include <cmath>
#include <cstdio>

#include "core/dates.h"
#include "hydromet/hydromet_state.h"
#include "hydromet/interception.h"
#include "hydromet/solar_geometry.h"
#include "hydromet/weather_files.h"
#include "inputs/grid_state.h"

namespace nivra {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double kelvin = 273.15;
constexpr double bulk_transfer = 0.0025;
constexpr double air_cp = 1.013;  // kJ/(kg K)
constexpr double sigma = stefan_boltzmann_si;
constexpr double solar_constant = 1353.0;
constexpr double cloud_coefficient = 0.18 + 0.0853 * 0.4;

// Specific humidity from vapour pressure e and pressure P, both in kPa; the denominator reaches
// zero when e = P / 0.378, which is the bound that ground_humidity_bound solves for.
double specific_humidity_kpa(double e, double P) { return 0.622 * e / (P - 0.378 * e); }

constexpr double mb_per_kpa = 10.0;

// The incoming longwave of air at T deg C and relative humidity rh (%)
// under the cloud fraction C.
double air_longwave(double T, double rh, double C) {
  // rh arrives in percent and is scaled to a fraction; the kPa result is turned into millibars
  // because incoming_longwave's emissivity fit takes millibars.
  const double ea = saturation_pressure_kpa(T) * rh / 100.0;  // kPa
  return incoming_longwave(T + kelvin, mb_per_kpa * ea, C);
}

}  // namespace

double air_emissivity(double e_mb) { return 0.74 + 0.0049 * e_mb; }

double incoming_longwave(double Ta, double e_mb, double C) {
  return air_emissivity(e_mb) * (1.0 + 0.17 * C * C) * sigma * Ta * Ta * Ta * Ta;
}

double saturation_pressure_kpa(double T) { return 0.6108 * std::exp(17.27 * T / (T + 237.3)); }

double saturation_slope(double T) {
  const double d = T + 237.3;
  return 4098.0 * saturation_pressure_kpa(T) / (d * d);
}

double latent_heat(double T) { return (2.501 - 0.002361 * T) * 1000.0; }

// The factor is cp / 0.622 = 1.013 / 0.622, so gamma = cp P / (0.622 lambda); at P = 101.3 and
// lambda = 2450 this gives about 0.067 kPa/K.
double psychrometric_constant(double P, double lambda) { return 1.6286173633440513 * P / lambda; }

et_rates penman_monteith(const penman_terms& t) {
  const double aero = air_cp * t.rho * t.deficit / t.ra;
  const double numerator = t.delta * t.available + aero;
  const double to_water = 1000.0 * t.lambda;
  // Both rates share the numerator: the actual rate adds the canopy term gamma rc / ra to the
  // denominator, the potential rate leaves it out, so actual never exceeds potential when rc and
  // ra are positive.
  return {numerator / (t.delta + t.gamma * (1.0 + t.rc / t.ra)) / to_water, numerator / (t.delta + t.gamma) / to_water};
}

et_rates penman_radiation_only(const penman_terms& t) {
  const double r = t.delta * t.available / (t.delta + t.gamma) / (1000.0 * t.lambda);
  return {r, r};
}

ground_terms ground_energy(const surface_air& a, double Tg) {
  ground_terms g;
  const double transfer = bulk_transfer * a.rho * a.u;
  double latent_slope = 0.0;
  if (!a.snow) {
    const double es = saturation_pressure_kpa(Tg - kelvin);
    const double qs = specific_humidity_kpa(es, a.P);
    // Evaporation is only allowed from ground wetter than the air; condensation (qs below qa) is
    // cut to zero rather than made negative.
    g.E = qs > a.qa ? transfer * (qs - a.qa) : 0.0;
    // d(lambda E)/dTg: the Clausius-Clapeyron slope of qs, with 0.461 the vapour gas constant in
    // kJ/(kg K), times lambda and the transfer coefficient. Under snow it stays zero, matching E =
    // 0.
    latent_slope = a.lambda / (0.461 * Tg * Tg) * (a.P / (a.P - 0.378 * es)) * qs * transfer * a.lambda;
  }
  g.H = (Tg - a.Ta) * air_cp * transfer;
  g.Rn = (a.longwave - sigma * Tg * Tg * Tg * Tg + a.shortwave) / 1000.0;
  g.flux = g.Rn - g.H - a.lambda * g.E;
  // Newton's function, zero when the balance closes; the H/3 term is one third of the sensible
  // heat counted again, and the derivative carries 4/3 of the sensible slope to match it.
  g.residual = a.lambda * g.E + g.H + g.H / 3.0 - g.Rn;
  g.derivative = latent_slope + 4.0 * sigma * Tg * Tg * Tg / 1000.0 + air_cp * transfer * 4.0 / 3.0;
  return g;
}

double ground_humidity_bound(double P) {
  const double x = std::log(P / 0.378 / 0.6108);
  // Inverts saturation_pressure_kpa at es = P / 0.378. For P = 101.3 kPa: x = ln(268.0 / 0.6108) =
  // 6.084, T = 237.3 * 6.084 / 11.186 = 129.1 deg C, or about 402 K.
  return 237.3 * x / (17.27 - x) + kelvin;
}

ground_balance ground_temp_iteration(const surface_air& a, double Tg0) {
  ground_balance b;
  const double bound = a.snow ? ground_temp_most : std::fmin(ground_humidity_bound(a.P), ground_temp_most);
  // A carried temperature at or above the bound would put the first step where qs has no meaning,
  // so the start falls back to the air's temperature, kept at least 1 K below the bound.
  const double start = Tg0 < bound ? Tg0 : std::fmin(a.Ta, bound - 1.0);
  double Tg = start;
  for (int it = 1; it <= 1000; ++it) {
    b.terms = ground_energy(a, Tg);
    b.iterations = it;
    double next = Tg - b.terms.residual / b.terms.derivative;
    // Written as a negation so that a NaN step also halves the distance to the bound instead of
    // escaping past it.
    if (!(next < bound)) next = 0.5 * (Tg + bound);
    if (std::fabs(next - Tg) <= 0.001) {
      b.Tg = next;
      b.converged = true;
      return b;
    }
    Tg = next;
  }
  // Without convergence the temperature goes back to the start rather than the last wandering
  // iterate, while terms still hold the last evaluation.
  b.Tg = start;
  return b;
}

double hourly_canopy_factor(int hour) {
  static constexpr double factor[24] = {
      4.023803564, 3.837220945, 3.588557905, 3.210454452, 2.430375714, 1.617231413, 1.196049428, 1.066950368,
      1.014336754, 0.995198325, 0.976059896, 0.976059896, 1.0,         1.052613613, 1.167444189, 1.354095078,
      1.636506383, 2.043283344, 2.660309947, 3.215256127, 3.507134242, 3.688915186, 3.818082516, 3.923343877};
  // Hours outside 0..23 get a neutral factor of 1 instead of reading past the table.
  return hour >= 0 && hour < 24 ? factor[hour] : 1.0;
}

int et_day_of_year(int year, int month, int day) { return day_of_year(year, month, day); }

et_sun et_sun_at(double latitude, int day_of_year, int hour) {
  et_sun s;
  const double deg = pi / 180.0;
  const double lat = latitude * deg;
  // Declination peaks at +23.45 degrees on day 172 and is near -23.45 half a year later.
  const double d = 23.45 * deg * std::cos(2.0 * pi * (172 - day_of_year) / 365.0);
  // Maps the clock hour to a hour angle that is 0 at noon: hour 12 gives 24 * 15 = 360 degrees,
  // hour 13 gives 15, hour 0 gives 180 (midnight).
  const double h = (hour <= 12 ? hour + 12 : hour - 12) * 15.0 * deg;
  const double sin_alt = std::cos(lat) * std::cos(d) * std::cos(h) + std::sin(lat) * std::sin(d);
  // Clamped so that rounding just beyond plus or minus 1 cannot make asin return NaN.
  s.altitude = std::asin(std::fmax(-1.0, std::fmin(1.0, sin_alt)));
  // Below the horizon, air mass, optical depth and the direction vector keep their zero defaults,
  // which cell_shortwave relies on by returning 0.
  if (s.altitude > 0.0) {
    const double alt_deg = s.altitude / deg;
    s.air_mass = 1.0 / (std::sin(s.altitude) + 0.15 * std::pow(alt_deg + 3.885, -1.253));
    s.optical_depth = 0.128 - 0.054 * std::log10(s.air_mass);
    // The sun's direction from its east and north components, which keep
    // its quadrant: a summer sun rises and sets north of the east-west line.
    s.east = -std::cos(d) * std::sin(h);
    s.north = std::cos(lat) * std::sin(d) - std::sin(lat) * std::cos(d) * std::cos(h);
    s.up = std::sin(s.altitude);
    s.azimuth = std::atan2(s.east, s.north);
    // atan2 gives -pi..pi; shifting negatives gives 0..2 pi clockwise from north.
    if (s.azimuth < 0.0) s.azimuth += 2.0 * pi;
  }
  const double x = 2.0 * pi * (day_of_year - 1) / 365.0;
  s.eccentricity = 1.00011 + 0.034221 * std::cos(x) + 0.00128 * std::sin(x) + 0.000719 * std::cos(2.0 * x) +
                   0.000077 * std::sin(2.0 * x);
  return s;
}

double et_incidence_cosine(const et_sun& sun, const cell_surface& cell) {
  // The cell falls by slope_x toward the east and slope_y toward the south:
  // its upward normal is (slope_x, -slope_y, 1) in east, north, up.
  return incidence_cosine(cell.slope_x, -cell.slope_y, 1.0, sun.east, sun.north, sun.up);
}

double cell_shortwave(const et_sun& sun, const cell_surface& cell, double sky, double C, double direct) {
  if (!(sun.altitude > 0.0)) return 0.0;
  // Slope angle from the gradient magnitude; level ground gives beta = 0 and a full diffuse sky.
  const double beta = std::atan(std::sqrt(cell.slope_x * cell.slope_x + cell.slope_y * cell.slope_y));
  // The clear-sky beam under the cloud cover, on level ground.
  const double cloud = 1.0 - (1.0 - cloud_coefficient) * C;
  const double modelled =
      std::exp(-2.0 * sun.optical_depth * sun.air_mass) * solar_constant * sun.eccentricity * cloud * sun.up;
  const sky_radiation r = split_sky_radiation(sky, direct, modelled);
  // The beam on level ground turned onto the cell's plane, through the canopy.
  double B = r.beam * et_incidence_cosine(sun, cell) / sun.up * cell.transmission;
  // A negative incidence cosine means the sun lies behind the slope, so the beam is dropped rather
  // than subtracted.
  if (B < 0.0) B = 0.0;
  // cos^2(beta/2) = (1 + cos beta) / 2, the share of the sky a tilted plane sees: 1 on the level,
  // 0.5 on a vertical wall.
  const double c = std::cos(beta / 2.0);
  return (c * c * r.diffuse + B) * (1.0 - cell.albedo);
}

double evapo_trans(const grid_state& grid, hydromet_state& hm, const double* area_reduction, const et_hour& when) {
  const int n = grid.ncells;
  // per_cell is true for gridded weather or orographic station weather; only the orographic case
  // takes radiation already computed, as computed_radiation shows.
  const bool per_cell = hm.hmet_ascii_given || hm.orogvar_hmet;
  // The radiation of a cell: with the orographic weather of a station the
  // hour's weather step computed it (R_short, R_long); otherwise the
  // recorded beam and diffuse radiation, the station's or the cell's own
  // grids, fall on the cell's plane, under the longwave of its air.
  const bool gridded = hm.hmet_ascii_given != 0;
  const bool computed_radiation = per_cell && !gridded;
  const bool penman = hm.et_calc_penman != 0;
  // The ground starts at the air's temperature, or where a hot-start's
  // balance of this hour started.
  const bool carried = hm.carried_ground_temp.size() >= n;
  // Seeding happens only on the first call of a run; later hours start from the temperature the
  // previous hour converged to. A carried value is used only when the carried array covers every
  // cell and the value is positive.
  if (hm.et_calls == 0)
    for (int c = 1; c <= n; ++c)
      hm.ground_temp[c] = carried && hm.carried_ground_temp[c] > 0.0
                              ? hm.carried_ground_temp[c]
                              : (per_cell ? hm.cell_air_temp[c] : hm.hmet_temperature) + kelvin;
  hm.et_calls += 1;
  // The start of this hour's balance is saved before it changes, so a hot-start can begin from the
  // same point.
  if (hm.ground_temp_at_hour.size() >= n)
    for (int c = 1; c <= n; ++c) hm.ground_temp_at_hour[c] = hm.ground_temp[c];

  const int doy = et_day_of_year(when.year, when.month, when.day);
  const seasonal_months season{hm.seasonal_rs, hm.seasonal_rs_spring, hm.seasonal_rs_fall, hm.seasonal_rs_summer_start,
                               hm.seasonal_rs_summer_end};
  const double canopy = hourly_canopy_factor(when.hour) * seasonal_factor(when.month, hm.latitude, season);
  const bool wind = hm.hmet_wind_speed > 0.0001;

  // The sun of the hour, and the record's longwave for the whole grid.
  et_sun sun;
  if (!computed_radiation) sun = et_sun_at(hm.latitude, doy, when.hour);
  const double station_longwave =
      per_cell ? 0.0
               : air_longwave(hm.hmet_temperature, hm.hmet_rel_humidity, std::fmin(hm.hmet_cloud_cover / 10.0, 1.0));

  bool cloud_warned = false;
  for (int c = 1; c <= n; ++c) {
    double P, Ta, u0, RH, C, sky;
    if (per_cell) {
      // Pressure comes in millibars and is turned into kPa, the unit of every formula here.
      P = hm.cell_pressure[c] * 0.1;
      Ta = hm.cell_air_temp[c] + kelvin;
      u0 = hm.cell_wind_speed[c];
      RH = hm.cell_rel_humidity[c] / 100.0;
      C = hm.cell_cloud_cover[c] / 10.0;
      sky = hm.cell_global_rad[c];
    } else {
      P = hm.hmet_pressure * 0.1;
      Ta = hm.hmet_temperature + kelvin;
      u0 = hm.hmet_wind_speed;
      RH = hm.hmet_rel_humidity / 100.0;
      C = hm.hmet_cloud_cover / 10.0;
      sky = hm.hmet_global_rad;
    }
    // Only the first offending cell prints the warning; every such cell is still capped at full
    // cover.
    if (C > 1.0) {
      if (!cloud_warned) std::printf("WARNING: Cloud cover > 1.0 in evapo_trans - possible problem with hmet file \n");
      cloud_warned = true;
      C = 1.0;
    }
    const double L = computed_radiation ? hm.R_long[c]
                     : gridded            ? air_longwave(hm.cell_air_temp[c], hm.cell_rel_humidity[c], C)
                                          : station_longwave;
    surface_air air;
    air.P = P;
    // A floor on wind keeps the bulk transfer from vanishing.
    air.u = u0 > 0.0001 ? u0 : 0.0001;
    const double T = Ta - kelvin;
    const double es = saturation_pressure_kpa(T);
    double ea = es * RH;
    // Air density from pressure and temperature: P = 101.3 kPa at 20 deg C gives 3.486 * 101.3 /
    // 295 = 1.197 kg/m3.
    air.rho = 3.486 * P / (T + 275.0);
    air.lambda = latent_heat(T);
    air.qa = specific_humidity_kpa(ea, P);
    air.Ta = Ta;
    air.longwave = L;
    // A missing or zero transmission counts as an open canopy; it only dims the beam under Penman.
    const double kt = hm.Kt.empty() || hm.Kt[c] == 0.0 ? 1.0 : hm.Kt[c];
    if (computed_radiation) {
      air.shortwave = hm.R_short[c];
    } else {
      const cell_surface surface{grid.slope_x[c], grid.slope_y[c], hm.albedo_w_snow[c], penman ? kt : 1.0};
      air.shortwave = cell_shortwave(sun, surface, sky, C, gridded ? hm.cell_direct_rad[c] : hm.hmet_direct_rad);
    }
    const bool snow = !hm.snow_depth.empty() && hm.snow_depth[c] > 1e-16;
    // Under snow the balance runs as if the air sat at 0 deg C with no shortwave: ea becomes
    // 0.6108 kPa (saturation at 0 deg C) times RH, and the longwave is redone at 273.15 K.
    if (snow) {
      air.snow = true;
      air.shortwave = 0.0;
      air.Ta = kelvin;
      ea = 0.6108 * RH;
      air.longwave = incoming_longwave(kelvin, mb_per_kpa * ea, C);
    }
    const double start = hm.ground_temp[c];
    const ground_balance b = ground_temp_iteration(air, start);
    if (!b.converged)
      std::printf("Ground temperature not converging in cell %d, check your hydrometeorological inputs \n", c);
    hm.ground_temp[c] = b.Tg;
    hm.ground_heat_flux[c] = b.terms.flux;

    double pet = 0.0, aet = 0.0;
    if (snow) {
      // The ground under snow is capped at freezing after the balance, whatever the iteration
      // reached.
      if (hm.ground_temp[c] > kelvin) hm.ground_temp[c] = kelvin;
    } else if (penman) {
      penman_terms t;
      t.delta = saturation_slope(T);
      t.gamma = psychrometric_constant(P, air.lambda);
      // Available energy subtracts the same H/3 that the balance residual counts, so Penman sees
      // the energy the balance left over.
      t.available = b.terms.Rn - b.terms.H / 3.0;
      t.rho = air.rho;
      // The deficit is taken against saturation at the ground's balanced temperature, not at the
      // air's.
      t.deficit = saturation_pressure_kpa(hm.ground_temp[c] - kelvin) - ea;
      t.lambda = air.lambda;
      et_rates r;
      if (wind) {
        double& hv = hm.veg[c];
        // Writes the floor back into the cell's vegetation height, so later hours see 0.001 too;
        // it keeps the logarithms finite.
        if (hv < 0.001) hv = 0.001;
        // zm - d with a 2 m reference height above the canopy and displacement d = 0.67 hv; the
        // logarithms then take the momentum and heat roughness lengths.
        const double zm = hv + 2.0 - 0.67 * hv;
        t.ra = std::log(zm / (0.123 * hv)) * std::log(zm / (0.0123 * hv)) / (0.41 * 0.41 * hm.hmet_wind_speed);
        if (t.ra < 0.0) std::printf("%d %lf %lf\n", c, t.ra, hm.hmet_wind_speed);
        if (std::isnan(t.ra)) std::printf("Ra is not a number in evapo-trans \n");
        t.rc = canopy * hm.Rs[c];
        r = penman_monteith(t);
      } else {
        r = penman_radiation_only(t);
      }
      // Rates are m/s; times 100 gives the cm/s that pet_rate and aet_rate hold.
      pet = r.potential * 100.0;
      aet = r.actual * 100.0;
    } else {
      // E in kg/(m2 s) over 1000 kg/m3 of water is m/s, times 100 is cm/s; this method gives equal
      // potential and actual rates.
      pet = aet = b.terms.E / 1000.0 * 100.0;
    }
    if (area_reduction) aet *= area_reduction[c];
    hm.pet_rate[c] = pet > 0.0 ? pet : 0.0;
    // Negative rates, from condensing air or a negative deficit, are stored as zero.
    hm.aet_rate[c] = aet > 0.0 ? aet : 0.0;
  }

  double sum = 0.0;
  int counted = 0;
  for (int c = 1; c <= n; ++c) {
    // Values at or below -9990 mark cells without a temperature and are left out of the mean.
    if (hm.cell_air_temp[c] > -9990.0) {
      sum += hm.cell_air_temp[c];
      ++counted;
    }
  }
  const double cells_mean = counted > 0 ? sum / counted : hm.hmet_temperature;
  // With station weather the stored temperature stays the record's, even though the cells' mean is
  // returned.
  hm.et_air_temp = per_cell ? cells_mean : hm.hmet_temperature;
  return cells_mean;
}

}  // namespace nivra
