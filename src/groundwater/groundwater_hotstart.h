// The companion of a groundwater hot-start: the water table a groundwater
// run writes at its end (`<project>.gw_hotstart`, which a next run reads
// as its WATER_TABLE) holds the heads of the last solve; the water that
// has reached the table since (the recharge, less what has come out of it
// onto the surface, and what the streams, tile drains and lakes exchanged
// with the aquifer), which the next solve would take in, is written beside
// it as `<project>.gw_hotstart.state`, with the pace of the water the
// table holds above the ground where no soil layer passes it. With the
// heads and the clock it is all a run taken up where this one ended needs
// to go on as the one run, the water above the ground still coming out at
// the rate its solve set (on a finer step too, whose first solve leaves
// that rate as it was; on a coarser one, which solves on this run's step
// at first and lengthens it to its own):
//
//   NIVRA_GROUNDWATER_STATE
//   CLOCK dt since next sweep ended pace
//                     the solves' clock: the step (s), the seconds since the
//                     last solve and until the next is due, the sweep the
//                     next solve begins with (1 or 2), the model time the
//                     run ended (Julian days; a file written before it was
//                     carried has the first four) and the step's pace:
//                     aquifer, overland, model or hourly (a file written
//                     before it was carried has the first five). On the
//                     aquifer's pace the step is the one in force: the
//                     run's GW_TIMESTEP, or while a run taken up from a
//                     finer step lengthens its own towards it, the step
//                     reached (the solves fall on whole model steps of it)
//   CELLS n
//   CELL c water table recharge stream tile lake rate left
//                     the water waiting for cell c's table, m over the
//                     cell, and the table to the last digit, m (the map
//                     holds it to nine decimals; a file written before the
//                     table was carried has only the water), then the parts
//                     of that water: the recharge (m over the cell) and
//                     what the streams, tile drains and lakes took from the
//                     aquifer since the last solve (m3), which the next run
//                     keeps apart as this one did (a line without them:
//                     the water joins the recharge), then the rate at which
//                     the water above the ground comes out (m over the cell
//                     per second) and what of it is still to come (m over
//                     the cell; a line without them: the water above the
//                     ground comes out as that of a table above the ground
//                     at a run's start does, at the step's rate)
//   END
//
// A run whose WATER_TABLE map has such a companion beside it takes that
// water in at its first solve, takes the companion's table where the map
// agrees with it to its nine decimals, goes on with the sweeps, and takes up the
// clock when it starts where the writing run ended (or, a file without
// that time, when its first event is the writing run's event going on). A
// file without the CLOCK line (written before it was carried) leaves the
// run its own clock and sweep.
#pragma once

#include <cstdio>

namespace nivra {

struct model_state;
class guarded_file;

void write_groundwater_state_file(std::FILE* f, const model_state& ms);

// Reads the companion into the recharge of the first solve. False after a
// message naming the file and line: the run is stopped.
bool read_groundwater_state_file(guarded_file& f, model_state& ms);

}  // namespace nivra
