// The snow state of bare ground. Inline: the channel lakes, below the
// snow on the floors, clear the cells they take.
#pragma once

#include <initializer_list>

#include "hydromet/hydromet_state.h"
#include "hydromet/snowpack_layers.h"

namespace nivra {

// The snow state of a cell without snow: every cell starts a run with it,
// and a cell takes it again when its pack is gone (melted out, or taken by
// a channel lake). The pack record and status record of a pack to come
// (the layered pack's defaults), and nothing of a pack that no longer
// exists: no heat deficit (D_2), antecedent temperature index (ATI_2),
// liquid water (Wq) or ice (Wi), no melt hours counted toward its albedo
// (melt_occurred), no age (Hours_Since_Snow), no precipitation on it in
// the last six hours (SNOW_PRECIP_6HR) or waiting for the next pass
// (H_Val). A pack that forms on bare ground thus starts as the first pack
// of a run does, whatever snow the cell had before, and a run resumed from
// hot-starts where no snow lies goes on as one run. The melt waves, which
// still carry the last pack's melt to the ground, are left to release it.
inline void clear_pack_state(hydromet_state& hm, int c) {
  if (c <= hm.snap_nivra_params.rows()) {
    auto pack = hm.snap_nivra_params[c];
    reset_pack_record(pack);
    pack[pack_field::depth] = 10.0;
    pack[pack_field::water] = 3.0;
    pack[pack_field::residual] = 0.0;
    pack[pack_field::time_step] = hm.snow_interval;
    pack[pack_field::density] = 1.0;
  }
  if (c <= hm.sn_stat.rows()) {
    auto status = hm.sn_stat[c];
    for (int k = 1; k <= hm.sn_stat.cols(); ++k) status[k] = 0.0;
    status[10] = 0.67;
    status[16] = 3.0;
  }
  for (array1d<double>* a : {&hm.ATI_2, &hm.D_2, &hm.Wq, &hm.Wi, &hm.H_Val})
    if (c <= a->size()) (*a)[c] = 0.0;
  for (array1d<int>* a : {&hm.melt_occurred, &hm.Hours_Since_Snow})
    if (c <= a->size()) (*a)[c] = 0;
  if (c <= hm.SNOW_PRECIP_6HR.rows()) {
    auto slot = hm.SNOW_PRECIP_6HR[c];
    for (int k = 1; k <= hm.SNOW_PRECIP_6HR.cols(); ++k) slot[k] = 0.0;
  }
}

}  // namespace nivra
