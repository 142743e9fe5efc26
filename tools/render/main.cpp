// zkchord-render: runs the machine over a sound file as a host does.
#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <cstdio>
#else
#include <unistd.h>
#endif

#include "tools/render/render.h"

namespace {

bool StderrIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    zk::render::RenderOptions options = zk::render::ParseRenderOptions(args);
    options.progress = StderrIsTerminal();
    return zk::render::RunRender(options, std::cout, std::cerr);
}
