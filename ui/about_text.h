// The machine's About text and title, shown by its About command and by the
// LV2 plug-in's UI.
#pragma once

namespace zk {

constexpr const char kAboutText[] = "zk chord v1.00 beta 8\n\n";
constexpr const char kAboutTitle[] = "About zk chord";

}  // namespace zk
