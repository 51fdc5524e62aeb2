// Opening of the project's files: every file the cards name and the chosen
// schemes need is opened before the simulation starts, so that a missing
// input or an unwritable output stops the run with the file's role and
// name. The inputs are opened before any is read; the outputs once the
// set-up has found no two of the run's outputs to be one file, so that a
// run refused at its set-up writes nothing but its summary.
#pragma once

namespace nivra {

struct model_state;

// Opens the run summary, checks the run's outputs are apart, opens the
// input files and checks the end-of-run outputs can be made, in a fixed
// order; the first failure leaves its code (4, or 4000 with a message of
// its own) in the error block with the stop flag. From the moment the run
// summary is open every reported error is echoed into it.
void open_project_files(model_state& ms);

// Opens every output written during the run (the outlet, the series and
// location outputs, the soil's evaporation output, the ASCII flood grid,
// the channels' and pipes' link/node files, the nutrients' outputs),
// writing the heads the files start with. The set-up runs it once the
// contaminants are numbered and the run's outputs checked again. The
// first failure leaves its code (4, or 48 to 51 for location outputs) in
// the error block with the stop flag.
void open_project_outputs(model_state& ms);

// The nutrient outputs: the channel totals and the hydrograph-point files
// of the constituents that ask for them.
void open_nutrient_output_files(model_state& ms);

}  // namespace nivra
