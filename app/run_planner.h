#pragma once
// The options read from the command line, resolved into the run plan (run/run_plan.h) at once,
// before anything is opened: the one place where options are weighed against each other. Here
// the self-test means headless unless a display was named, --display=auto gets its order of
// displays, requests on standard input leave the terminal to them, standard output goes to at
// most one output, and the line back-end and the optional back-ends the run needs are named.
// What the build left out and what the devices are is the back-ends' to say (app/back_ends.h).

#include <string>

#include "app/command_line.h"
#include "run/run_plan.h"

namespace pellamorvint {

struct PlannedRun {
  RunPlan plan;
  std::string error;  // empty when the options go together; else which do not, in one line
};

PlannedRun planRun(const Options& options);

}  // namespace pellamorvint
