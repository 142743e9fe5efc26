/*
 * Pairs each plug-in URI with its port layout in both directions; the lookup by URI compares
 * against UriOf, so the two directions agree, and unknown URIs give null.
 */
#include "lv2/lv2_ports.h"

#include <cstring>
#include <initializer_list>

#include "lv2/status_message.h"

namespace zk::lv2 {

const char* UriOf(const PluginLayout& layout) { return layout.stereo ? kStereoPluginUri : kPluginUri; }

const PluginLayout* LayoutOf(const char* uri) {
    if (uri == nullptr) return nullptr;
    for (const PluginLayout* layout : {&MonoLayout(), &StereoLayout()}) {
        if (std::strcmp(uri, UriOf(*layout)) == 0) return layout;
    }
    return nullptr;
}

uint32_t MinimumBytesOf(const PortInfo& info) { return info.kind == PortKind::kNotify ? kNotifyMinimumBytes : 0; }

}  // namespace zk::lv2
