// What of the plug-ins' ports is LV2's own (the port table itself:
// chain/plugin_controls.h): the plug-ins' and the UI's URIs, each URI's port
// layout, and the least buffer an atom port needs.
#pragma once

#include <cstdint>

#include "chain/plugin_controls.h"

namespace zk::lv2 {

constexpr const char* kPluginUri = "urn:zkchord:harmonizer";
constexpr const char* kStereoPluginUri = "urn:zkchord:harmonizer-stereo";
// The plug-in's status UI (lv2/ui/).
constexpr const char* kUiUri = "urn:zkchord:harmonizer#ui";

// The URI of the plug-in with `layout`.
const char* UriOf(const PluginLayout& layout);
// The layout of the plug-in with `uri`, or null.
const PluginLayout* LayoutOf(const char* uri);

// Atom ports: the least buffer the port needs (rsz:minimumSize), or 0 for any.
uint32_t MinimumBytesOf(const PortInfo& info);

}  // namespace zk::lv2
