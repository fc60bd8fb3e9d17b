#pragma once

// The programs' names live with the runs, whose hints name the other one.
#include "runs/program_names.h"
