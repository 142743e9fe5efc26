// A URID map of the test host's own: URIs numbered from 1 in the order asked.
#pragma once

#include <lv2/urid/urid.h>

#include <string>
#include <vector>

namespace zk::test {

struct UridMap {
    std::vector<std::string> uris;
    LV2_URID_Map map{this, Map};

    static LV2_URID Map(LV2_URID_Map_Handle handle, const char* uri) {
        auto* self = static_cast<UridMap*>(handle);
        for (size_t i = 0; i < self->uris.size(); ++i) {
            if (self->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
        }
        self->uris.emplace_back(uri);
        return static_cast<LV2_URID>(self->uris.size());
    }
};

}  // namespace zk::test
