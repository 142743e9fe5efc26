// The built bundle's descriptions as a host reads them through lilv: the port
// groups' names and order, the names of the notes the note ports accept, and
// the version. ZKCHORD_LV2_BUNDLE in the environment names another copy of the
// bundle (one unpacked from the release archive).

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/port-groups/port-groups.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kUris[] = {"urn:zkchord:harmonizer", "urn:zkchord:harmonizer-stereo"};

class Bundle : public testing::Test {
protected:
    static void SetUpTestSuite() {
        world_ = lilv_world_new();
        const char* given = std::getenv("ZKCHORD_LV2_BUNDLE");
        const std::string path = std::string(given != nullptr && *given != '\0' ? given : ZKCHORD_LV2_BUNDLE) + "/";
        LilvNode* bundle = lilv_new_file_uri(world_, nullptr, path.c_str());
        lilv_world_load_bundle(world_, bundle);
        lilv_node_free(bundle);
    }
    static void TearDownTestSuite() { lilv_world_free(world_); }

    static const LilvPlugin* Plugin(const char* uri) {
        LilvNode* node = lilv_new_uri(world_, uri);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
        lilv_node_free(node);
        return plugin;
    }

    // A string property of `subject`, or "" when it has none.
    static std::string Text(const LilvNode* subject, const char* property) {
        LilvNode* predicate = lilv_new_uri(world_, property);
        LilvNode* value = lilv_world_get(world_, subject, predicate, nullptr);
        std::string text = value != nullptr && lilv_node_is_string(value) ? lilv_node_as_string(value) : "";
        lilv_node_free(value);
        lilv_node_free(predicate);
        return text;
    }

    // A whole number written as a decimal ("72.0").
    static int Whole(const LilvNode* number) { return static_cast<int>(lilv_node_as_float(number)); }

    static LilvWorld* world_;
};
LilvWorld* Bundle::world_ = nullptr;

// jalv heads each group with its lv2:name and orders the groups by their URI's
// text: every group is named, and the voices' URIs sort as 1..16.
TEST_F(Bundle, EveryPortGroupHasANameAndTheVoicesSortInOrder) {
    for (const char* uri : kUris) {
        SCOPED_TRACE(uri);
        const LilvPlugin* plugin = Plugin(uri);
        ASSERT_NE(plugin, nullptr);
        LilvNode* groupProperty = lilv_new_uri(world_, LV2_PORT_GROUPS__group);
        std::map<std::string, std::string> names;  // by URI
        for (uint32_t p = 0; p < lilv_plugin_get_num_ports(plugin); ++p) {
            LilvNodes* groups = lilv_port_get_value(plugin, lilv_plugin_get_port_by_index(plugin, p), groupProperty);
            LILV_FOREACH (nodes, g, groups) {
                const LilvNode* group = lilv_nodes_get(groups, g);
                names[lilv_node_as_uri(group)] = Text(group, LILV_NS_LV2 "name");
            }
            lilv_nodes_free(groups);
        }
        lilv_node_free(groupProperty);
        for (const auto& [group, name] : names) EXPECT_FALSE(name.empty()) << group;
        std::vector<std::string> voices;  // in the URIs' order
        for (const auto& [group, name] : names) {
            if (name.rfind("Voice ", 0) == 0) voices.push_back(name);
        }
        ASSERT_EQ(voices.size(), 16u);
        for (int v = 0; v < 16; ++v) EXPECT_EQ(voices[v], "Voice " + std::to_string(v + 1));
        EXPECT_EQ(names[std::string(uri) + "#levels"], "Levels");
        if (std::strstr(uri, "stereo") != nullptr) {
            EXPECT_EQ(names[std::string(uri) + "#in"], "Input");
            EXPECT_EQ(names[std::string(uri) + "#out"], "Output");
        }
    }
}

// Every note a note port accepts has its name (MIDI 60 is C4, 69 is A4 at
// 440 Hz), "Off" the value below them; hosts list them as a choice.
TEST_F(Bundle, NotePortsNameEveryNoteTheyAccept) {
    static const char* const kClasses[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    for (const char* uri : kUris) {
        const LilvPlugin* plugin = Plugin(uri);
        ASSERT_NE(plugin, nullptr);
        LilvNode* enumeration = lilv_new_uri(world_, LILV_NS_LV2 "enumeration");
        for (const char* symbol : {"note_1", "note_16", "base_note"}) {
            SCOPED_TRACE(std::string(uri) + " " + symbol);
            LilvNode* name = lilv_new_string(world_, symbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, name);
            lilv_node_free(name);
            ASSERT_NE(port, nullptr);
            EXPECT_TRUE(lilv_port_has_property(plugin, port, enumeration));
            LilvNode* minimum = nullptr;
            LilvNode* maximum = nullptr;
            lilv_port_get_range(plugin, port, nullptr, &minimum, &maximum);
            const int lowest = Whole(minimum);
            const int highest = Whole(maximum);
            lilv_node_free(minimum);
            lilv_node_free(maximum);
            EXPECT_EQ(lowest, 11);
            EXPECT_EQ(highest, 127);
            std::map<int, std::string> labels;
            LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
            LILV_FOREACH (scale_points, i, points) {
                const LilvScalePoint* point = lilv_scale_points_get(points, i);
                const int value = Whole(lilv_scale_point_get_value(point));
                EXPECT_TRUE(labels.emplace(value, lilv_node_as_string(lilv_scale_point_get_label(point))).second)
                    << "two names for " << value;
            }
            lilv_scale_points_free(points);
            ASSERT_EQ(labels.size(), static_cast<size_t>(highest - lowest + 1)) << "a name for every value";
            EXPECT_EQ(labels[11], "Off");
            for (int midi = 12; midi <= highest; ++midi) {
                EXPECT_EQ(labels[midi], kClasses[midi % 12] + std::to_string(midi / 12 - 1)) << midi;
            }
            EXPECT_EQ(labels[60], "C4");
            EXPECT_EQ(labels[61], "C#4");
            EXPECT_EQ(labels[69], "A4");
            EXPECT_EQ(labels[127], "G9");
        }
        lilv_node_free(enumeration);
    }
}

// The version of CMakeLists.txt as lilv reads it: the minor and patch numbers
// as lv2:minorVersion and lv2:microVersion (in the manifest and the plug-in's
// file alike), the whole as the release's doap:revision.
TEST_F(Bundle, BothPluginsCarryTheProjectsVersion) {
    int major = -1, minor = -1, patch = -1;
    ASSERT_EQ(std::sscanf(ZKCHORD_EXPECTED_VERSION, "%d.%d.%d", &major, &minor, &patch), 3);
    for (const char* uri : kUris) {
        SCOPED_TRACE(uri);
        const LilvPlugin* plugin = Plugin(uri);
        ASSERT_NE(plugin, nullptr);
        for (auto [property, expected] : {std::pair{LILV_NS_LV2 "minorVersion", minor},
                                          std::pair{LILV_NS_LV2 "microVersion", patch}}) {
            LilvNode* predicate = lilv_new_uri(world_, property);
            LilvNodes* values = lilv_plugin_get_value(plugin, predicate);
            lilv_node_free(predicate);
            EXPECT_GE(lilv_nodes_size(values), 1u) << property;
            LILV_FOREACH (nodes, v, values) EXPECT_EQ(lilv_node_as_int(lilv_nodes_get(values, v)), expected) << property;
            lilv_nodes_free(values);
        }
        LilvNode* releaseProperty = lilv_new_uri(world_, LILV_NS_DOAP "release");
        LilvNodes* releases = lilv_plugin_get_value(plugin, releaseProperty);
        lilv_node_free(releaseProperty);
        ASSERT_EQ(lilv_nodes_size(releases), 1u);
        EXPECT_EQ(Text(lilv_nodes_get_first(releases), LILV_NS_DOAP "revision"), ZKCHORD_EXPECTED_VERSION);
        lilv_nodes_free(releases);
    }
}

}  // namespace
