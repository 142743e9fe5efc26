// The CLAP module's entry: DPF's own (built as zkchord_dpf_clap_entry, see
// CMakeLists.txt) with the project's version in the plug-in's descriptor,
// which DPF 1.6 leaves empty. Everything else is DPF's.
#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <cstring>

#include "zkchord_version.h"

extern "C" const clap_plugin_entry_t zkchord_dpf_clap_entry;

namespace {

const clap_plugin_factory_t* DpfFactory() {
    return static_cast<const clap_plugin_factory_t*>(zkchord_dpf_clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
}

// DPF's descriptor of its one plug-in, with the version; made after the entry's init.
const clap_plugin_descriptor_t* Descriptor() {
    static const clap_plugin_descriptor_t descriptor = [] {
        const clap_plugin_factory_t* factory = DpfFactory();
        clap_plugin_descriptor_t d = *factory->get_plugin_descriptor(factory, 0);
        d.version = ZKCHORD_VERSION;
        return d;
    }();
    return &descriptor;
}

uint32_t PluginCount(const clap_plugin_factory_t*) { return DpfFactory()->get_plugin_count(DpfFactory()); }

const clap_plugin_descriptor_t* PluginDescriptor(const clap_plugin_factory_t*, uint32_t index) {
    return index < PluginCount(nullptr) ? Descriptor() : nullptr;
}

const clap_plugin_t* CreatePlugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    const clap_plugin_t* plugin = DpfFactory()->create_plugin(DpfFactory(), host, id);
    // DPF makes each clap_plugin_t in memory of its own (malloc), so that its descriptor may be ours.
    if (plugin != nullptr) const_cast<clap_plugin_t*>(plugin)->desc = Descriptor();
    return plugin;
}

const clap_plugin_factory_t kFactory = {PluginCount, PluginDescriptor, CreatePlugin};

bool Init(const char* path) { return zkchord_dpf_clap_entry.init(path); }
void Deinit() { zkchord_dpf_clap_entry.deinit(); }
const void* Factory(const char* id) {
    return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : zkchord_dpf_clap_entry.get_factory(id);
}

}  // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION, Init, Deinit, Factory};
