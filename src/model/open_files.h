// Opening of the project's files: every file the cards name and the chosen
// schemes need is opened before the simulation starts, so that a missing
// input or an unwritable output stops the run with the file's role and
// name. The inputs are opened before any is read, once the set-up has
// found no two of the run's outputs to be one file and none to be a file
// it reads; the outputs once every input is read and every check of the
// set-up passed, so that a run refused at its set-up writes nothing but
// its summary.
#pragma once

namespace nivra {

struct model_state;

// Checks the run's outputs are apart (from each other and from its
// inputs), opens the run summary and the input files and checks the
// end-of-run outputs can be made, in a fixed order; the first failure leaves its code (4, or 4000 with a message of
// its own) in the error block with the stop flag. From the moment the run
// summary is open every reported error is echoed into it.
void open_project_files(model_state& ms);

// Opens every output written during the run (the outlet, the optimisation
// record, the series and location outputs, the soil's evaporation output,
// the ASCII flood grid, the channels' and pipes' link/node files, the
// nutrients' outputs), writes the files of the set-up's own (the channel
// network's short_links.out and bad_thalweg.out, upslope.out) and opens
// superlink_flows.out and the coupling's outputs, writing the heads the
// files start with. The set-up runs it once every input is read and
// checked and the run's outputs checked again. The first failure leaves
// its code (4, or 48 to 51 for location outputs) in the error block with
// the stop flag.
void open_project_outputs(model_state& ms);

// The files of the programs the run is coupled to: the outlet discharge
// handed to ZV (ZV_INPUT, its header written) and the segment fluxes
// (ZV_SEGMENT_FLUXES). False, the run stopped, when one cannot be opened.
bool open_coupling_outputs(model_state& ms);

// The nutrient outputs: the channel totals and the hydrograph-point files
// of the constituents that ask for them.
void open_nutrient_output_files(model_state& ms);

}  // namespace nivra
