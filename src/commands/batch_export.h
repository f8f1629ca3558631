#pragma once
// The batch export: every block of many files into open formats, in a
// folder that mirrors the files' trees, with a manifest that maps each file
// written back to its block. Its steps (batch_types.h): the sources, the
// plan, the run and the manifest.

#include "commands/batch_manifest.h"
#include "commands/batch_plan.h"
#include "commands/batch_run.h"
#include "commands/batch_sources.h"
#include "commands/batch_types.h"
