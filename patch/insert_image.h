#pragma once

#include <cstdio>

#include "undo/target_plan.h"

/// Replaces the pixel block of `target_name` with the pixels of the PNG at
/// `source_path`, through the archive's update stream, as `plan` allows: a
/// target whose entry is missing or outside the data is not decoded, and a
/// decoded source is written only when its original is saved ("could not
/// save the original"). Prints the target's line, "  <name> ... <outcome>",
/// and nothing else; the archive changes only when the outcome is "OK\n",
/// and then the plan tells what was written.
void insert_image(FILE* archive, const char* source_path, const char* target_name,
                  TargetPlan& plan);
