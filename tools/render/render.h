// The render tool's work: load the plug-in library, drive one machine as a
// host does over a whole file, and write the delay-compensated result.
#pragma once

#include <ostream>
#include <string>

#include "tools/render/parameter_plan.h"
#include "tools/render/render_options.h"

namespace zk::render {

// Exit codes of RunRender.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // a file, the library or the render failed
constexpr int kExitUsage = 2;    // the command line was wrong

// Runs one render as the options say. Status lines, the trace and the summary
// go to `out`; the progress bar and every error message go to `err`. On any
// failure no output file is left behind and an existing one is kept.
int RunRender(const RenderOptions& options, std::ostream& out, std::ostream& err);

// Loads the library at `path` (empty: the default beside the executable) just
// to read its catalog.
bool LoadParameterCatalog(const std::string& path, ParameterCatalog& catalog, std::string& error);

}  // namespace zk::render
